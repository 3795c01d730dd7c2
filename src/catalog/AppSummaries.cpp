/*
 * Maps app ids to fixed German descriptions, with a lookup that tells an unknown id from a known
 * one.
 */
#include "catalog/AppSummaries.h"

using namespace Qt::StringLiterals;

const QHash<QString, QString> &appSummaries() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. Keys are matched exactly, including case, and must therefore be written just like the
    // ids passed in.
    static const QHash<QString, QString> table{
        {u"fotolaufer"_s, u"Sortiert und benennt Fotos nach Datum und Ort."_s},
        {u"notizwerk"_s, u"Schnelle Notizen mit Markdown und Volltextsuche."_s},
        {u"klangraum"_s, u"Spielt Audiodateien in jedem Format verlustfrei ab."_s},
        {u"pixelwaage"_s, u"Misst Abstände und Farben auf dem Bildschirm."_s},
        {u"dateidiener"_s, u"Benennt viele Dateien nach eigenen Regeln um."_s},
        {u"zeitfenster"_s, u"Erfasst Arbeitszeiten pro Projekt in der Menüleiste."_s},
        {u"schnappschuss"_s, u"Bildschirmfotos mit Pfeilen, Text und Markierungen."_s},
        {u"ordnerwacht"_s, u"Räumt Ordner automatisch nach festen Regeln auf."_s},
        {u"textlupe"_s, u"Vergleicht zwei Texte und zeigt jede Änderung an."_s},
    };
    return table;
}

std::optional<QString> appSummary(const QString &id) {
    auto found = appSummaries().constFind(id);
    // An unknown id gives nullopt rather than an empty string, so the caller can fall back to
    // another text.
    if (found == appSummaries().constEnd())
        return std::nullopt;
    return *found;
}
