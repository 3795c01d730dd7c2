/*
 * Keeps the merged catalogue in one cache file so that it can be read without merging the sources'
 * JSON files again. readCurrent() uses the file only while isCurrent() holds, and otherwise
 * returns nothing. write() has to run after the JSON files are saved, because a later change to
 * one of them makes the snapshot outdated.
 */
#include "catalog/CatalogueSnapshot.h"

#include "BuildConfig.h"
#include "catalog/CatalogLog.h"
#include "catalog/JsonFields.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {
// Shared by ownName() and the clean-up in write(); snapshots named with another prefix would not
// be found and removed there.
const QString prefix = u"catalogue-"_s;

QString ownName() {
    // Version and build are part of the name, so a snapshot from a differently numbered build is
    // never decoded.
    return prefix + BuildConfig::version() + u'-' + BuildConfig::build() + u".snapshot"_s;
}
} // namespace

QByteArray CatalogueSnapshot::encode() const {
    QJsonObject object{{u"tools"_s, toJsonArray(tools)}, {u"appcasts"_s, toJsonObject(appcasts)}};
    if (base)
        object.insert(u"base"_s, base->toString(QUrl::FullyEncoded));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

CatalogueSnapshot CatalogueSnapshot::decode(const QByteArray &bytes) {
    JsonFields json(parseJson(bytes));
    CatalogueSnapshot snapshot;
    if (auto base = json.optionalString(u"base"))
        snapshot.base = QUrl(*base, QUrl::StrictMode);
    snapshot.tools = listFromJson<CatalogTool>(json.array(u"tools"));
    snapshot.appcasts = appcastsFromJson(json.object(u"appcasts"));
    return snapshot;
}

bool CatalogueSnapshot::isCurrent() {
    const QFileInfoList files = QDir(CacheFiles::folder()).entryInfoList(QDir::Files);
    const QString own = ownName();
    auto snapshot = std::find_if(files.begin(), files.end(),
                                 [&](const QFileInfo &file) { return file.fileName() == own; });
    if (snapshot == files.end())
        return false;
    const QDateTime written = snapshot->lastModified();
    // A JSON file with the same time as the snapshot still counts as current; only a later one
    // outdates it. The snapshot's own suffix keeps it out of this comparison.
    return std::none_of(files.begin(), files.end(), [&](const QFileInfo &file) {
        return file.suffix() == u"json"_s && file.lastModified() > written;
    });
}

std::optional<CatalogueSnapshot> CatalogueSnapshot::readCurrent() {
    if (!isCurrent())
        return std::nullopt;
    try {
        if (auto bytes = CacheFiles::read(ownName()))
            return decode(*bytes);
    } catch (const std::exception &error) {
        // A damaged snapshot is no snapshot: the caller merges the cache files instead.
        qCInfo(catalogLog, "Zwischengespeicherter Katalog übergangen: %s",
               qPrintable(userFacingDescription(error)));
    }
    return std::nullopt;
}

void CatalogueSnapshot::write() const {
    const QString own = ownName();
    const QString folder = CacheFiles::folder();
    // Snapshots of other builds go first; the own file is left for the write below to replace.
    for (const QString &name : QDir(folder).entryList({prefix + u'*'}, QDir::Files))
        if (name != own)
            QFile::remove(folder + u'/' + name);
    CacheFiles::write(own, encode());
}
