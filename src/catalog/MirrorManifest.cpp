/*
 * Reads and writes the mirror's record as JSON, with the file list as the authority for the other
 * two tables. Decoding fills the list first, since digests and validators are kept only for paths
 * already in it, and encoding drops the same strays. Malformed input is never an error here, it
 * only leaves entries out.
 */
#include "catalog/MirrorManifest.h"

#include "catalog/Fetcher.h"
#include "platform/HeldFolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {
bool isDigest(const QString &text) {
    static const QRegularExpression hex(u"^[0-9a-f]{64}$"_s);
    return hex.match(text).hasMatch();
}
} // namespace

MirrorManifest MirrorManifest::decode(const QByteArray &json) {
    MirrorManifest manifest;
    // Bytes that are not JSON give an empty object and so an empty manifest: the mirror then knows
    // of no file it may replace or remove.
    const QJsonObject document = QJsonDocument::fromJson(json).object();
    for (const auto &value : document.value(u"files"_s).toArray())
        if (HeldFolder::isPlainRelative(value.toString()))
            manifest.files.insert(value.toString());
    const QJsonObject verified = document.value(u"verified"_s).toObject();
    for (auto it = verified.begin(); it != verified.end(); ++it)
        if (manifest.files.contains(it.key()) && isDigest(it.value().toString()))
            manifest.verified.insert(it.key(), it.value().toString());
    const QJsonObject validators = document.value(u"validators"_s).toObject();
    for (auto it = validators.begin(); it != validators.end(); ++it) {
        QJsonObject entry = it.value().toObject();
        Validators found{Fetcher::usableValidator(entry.value(u"etag"_s).toString().toLatin1()),
                         Fetcher::usableValidator(entry.value(u"lastModified"_s).toString().toLatin1())};
        // One non-empty validator is enough to keep the entry, so a file with only an ETag stays.
        if (manifest.files.contains(it.key()) && !found.isEmpty())
            manifest.validators.insert(it.key(), found);
    }
    return manifest;
}

QByteArray MirrorManifest::encode() const {
    // A QSet has no stable order; sorting makes equal manifests encode to the same bytes.
    QStringList sorted(files.cbegin(), files.cend());
    sorted.sort();
    QJsonArray list;
    QJsonObject digests, headers;
    for (const QString &file : sorted) {
        list.append(file);
        // A digest whose path was never added to files is lost here without notice.
        if (verified.contains(file))
            digests.insert(file, verified.value(file));
        Validators found = validators.value(file);
        if (!found.isEmpty())
            headers.insert(file, QJsonObject{{u"etag"_s, QString::fromLatin1(found.etag)},
                                             {u"lastModified"_s, QString::fromLatin1(found.lastModified)}});
    }
    return QJsonDocument(
               QJsonObject{{u"files"_s, list}, {u"verified"_s, digests}, {u"validators"_s, headers}})
        .toJson();
}
