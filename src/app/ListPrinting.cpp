/*
 * Writes a store's catalogue to a stream as plain ids, as one JSON document or as aligned text
 * sections. The print function at the end picks the form; the JSON and text paths both take badge
 * and status from RowPresenter, so scripts and people read the same wording. The id and text forms
 * pass catalogue strings through the terminal filter, while JSON carries them as the store gives
 * them. Nothing here changes the store.
 */
#include "app/ListPrinting.h"

#include "app/TerminalText.h"
#include "store/StoreView.h"
#include "ui/FooterPresenter.h"
#include "ui/RowPresenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {
// A default QJsonValue is null, so a missing text is written as null and stays distinct from an
// empty string.
QJsonValue orNull(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

// FullyEncoded keeps the address valid as a URL: a space in a path is written as %20.
QJsonValue orNull(const std::optional<QUrl> &url) {
    return url ? QJsonValue(url->toString(QUrl::FullyEncoded)) : QJsonValue();
}

// Every key is present for every entry, with null for what is missing, so scripts need not test
// for keys. releaseNotes is an object even when there are no notes; its text and url are then
// null.
QJsonObject entryJson(const StoreView &store, const CatalogTool &tool) {
    auto status = RowPresenter::status(store, tool);
    auto notes = store.releaseNotes(tool);
    QJsonValue installed;
    // Stays null unless the store holds an installed copy under the same id.
    if (auto copy = store.installed().constFind(tool.id); copy != store.installed().constEnd())
        installed = QJsonObject{{u"path"_s, copy->url.toLocalFile()},
                                {u"version"_s, copy->version},
                                {u"build"_s, copy->build},
                                {u"bundleID"_s, orNull(copy->bundleID)},
                                {u"fromAppStore"_s, copy->fromAppStore}};
    return QJsonObject{
        {u"id"_s, tool.id},
        {u"name"_s, tool.release.name},
        {u"version"_s, tool.release.version},
        {u"build"_s, orNull(store.availableBuild(tool))},
        {u"summary"_s, orNull(RowPresenter::summary(tool))},
        {u"badge"_s, orNull(RowPresenter::sourceBadge(store, tool))},
        {u"status"_s, status ? QJsonValue(status->text) : QJsonValue()},
        {u"usesAppStore"_s, store.usesAppStore(tool)},
        {u"hasUpdate"_s, store.hasUpdate(tool)},
        {u"unsupportedReason"_s, orNull(tool.unsupportedReason())},
        {u"installed"_s, installed},
        {u"iconURL"_s, orNull(store.iconURL(tool))},
        {u"releaseNotes"_s, QJsonObject{{u"text"_s, orNull(notes.text)}, {u"url"_s, orNull(notes.url)}}},
    };
}

void printJson(const StoreView &store, QTextStream &out) {
    QJsonArray tools;
    for (const auto &tool : store.tools())
        tools.append(entryJson(store, tool));
    QJsonValue lastChecked;
    // UTC makes the ISO text end in Z whatever the machine's time zone, as in
    // 2001-02-03T04:05:06Z. Without a recorded check the value is null.
    if (store.lastChecked())
        lastChecked = store.lastChecked()->toUTC().toString(Qt::ISODate);
    // QJsonObject sorts its keys, so the printed order is lastChecked, loadError, tools,
    // updateCount, not the order written here.
    QJsonObject document{{u"lastChecked"_s, lastChecked},
                         {u"loadError"_s, orNull(store.loadError())},
                         {u"updateCount"_s, store.updates().size()},
                         {u"tools"_s, tools}};
    out << QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

// Fills up with spaces on the right: "abc" at width 5 gets two. The width must be at least the
// text's size, which printSection ensures by taking the maximum over the same strings.
QString padded(const QString &text, qsizetype width) {
    return text + QString(width - text.size(), u' ');
}

void printSection(const StoreView &store, const QString &title, const CatalogTools &entries,
                  QTextStream &out) {
    // An empty section prints nothing, not even its heading; three entries under "Installiert"
    // give "INSTALLIERT 3".
    if (entries.isEmpty())
        return;
    out << title.toUpper() << u' ' << entries.size() << u'\n';
    // Every field comes from outside (feeds, answers, bundles) and passes the terminal filter.
    struct Fields {
        QString name, id, version, badge, status;
    };
    // Two passes are needed, as a column's width is known only after every row was seen. Widths
    // are measured on the filtered text, because filtering may change its length.
    QList<Fields> rows;
    qsizetype nameWidth = 0, idWidth = 0, versionWidth = 0;
    for (const auto &tool : entries) {
        Fields row{TerminalText::clean(tool.release.name),
                   TerminalText::clean(tool.id),
                   TerminalText::clean(RowPresenter::version(store, tool).value_or(QString())),
                   {},
                   {}};
        if (auto badge = RowPresenter::sourceBadge(store, tool))
            row.badge = TerminalText::clean(*badge);
        if (auto status = RowPresenter::status(store, tool))
            row.status = TerminalText::clean(status->text);
        nameWidth = std::max(nameWidth, row.name.size());
        idWidth = std::max(idWidth, row.id.size());
        versionWidth = std::max(versionWidth, row.version.size());
        rows.append(row);
    }
    for (const auto &row : rows) {
        // The id is what every other command takes.
        QString line = u"  "_s + padded(row.name, nameWidth) + u"  "_s + padded(row.id, idWidth) + u"  "_s +
                       padded(row.version, versionWidth);
        if (!row.badge.isEmpty())
            line += u"  ["_s + row.badge + u']';
        if (!row.status.isEmpty())
            line += u"  "_s + row.status;
        // Trimming removes the padding left at the end when a row has neither badge nor status. It
        // takes the two leading spaces as well, so they are put back.
        out << line.trimmed().prepend(u"  "_s) << u'\n';
    }
}

void printText(const StoreView &store, QTextStream &out) {
    auto sections = SectionPresenter::split(store, store.tools());
    printSection(store, u"Installiert"_s, sections.installed, out);
    printSection(store, u"Verfügbar"_s, sections.available, out);
    // The footer line is printed even when both sections are empty.
    out << TerminalText::clean(FooterPresenter::leftText(store)) << u" · "_s
        << FooterPresenter::rightText(FooterPresenter::pendingCount(store, false)) << u'\n';
}
} // namespace

namespace ListPrinting {

void print(const StoreView &store, Form form, QTextStream &out) {
    switch (form) {
    case Form::ids:
        // The shell completions read the ids, one a line.
        for (const auto &tool : store.tools())
            out << TerminalText::clean(tool.id) << u'\n';
        break;
    case Form::json:
        printJson(store, out);
        break;
    case Form::text:
        printText(store, out);
        break;
    }
}

} // namespace ListPrinting
