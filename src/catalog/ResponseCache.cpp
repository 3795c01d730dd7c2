/*
 * Stores each URL's answer as a .body file and a .meta note under a shared hash name. The note is
 * what counts: without one that names the same URL, neither validators nor body are returned.
 * Storing therefore writes it last and forgetting removes it first. The blocking times of services
 * lie in the same folder in one JSON file of their own.
 */
#include "catalog/ResponseCache.h"

#include "platform/AtomicFile.h"
#include "platform/PlainNames.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {
// A longer note reads as an empty object, just like a missing one, and so yields no validators and
// no blocking time.
constexpr qint64 maximumNoteBytes = 64 * 1024;

std::optional<QByteArray> readFile(const QString &path, qint64 maximumBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The one extra byte tells a full file from an oversized one without loading the rest: with a
    // limit of 65536, a result of 65537 bytes is refused.
    QByteArray bytes = file.read(maximumBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maximumBytes)
        return std::nullopt;
    return bytes;
}

void writeFile(const QString &folder, const QString &path, const QByteArray &bytes) {
    QDir().mkpath(folder);
    AtomicFile::write(path, bytes);
}

QJsonObject readNote(const QString &path) {
    auto bytes = readFile(path, maximumNoteBytes);
    return bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject();
}
} // namespace

QString ResponseCache::pathFor(const QUrl &url) const {
    // The same encoded form goes into the note's "url"; if the two differed, validators() would
    // reject every entry.
    QByteArray key = url.toString(QUrl::FullyEncoded).toUtf8();
    return PlainNames::childPath(folder, Sha256::hex(Sha256::ofData(key)).left(32));
}

std::optional<ResponseCache::Validators> ResponseCache::validators(const QUrl &url) const {
    QJsonObject note = readNote(pathFor(url) + u".meta"_s);
    // The note names its URL: a hash collision or a stray file never lends its validators.
    if (note.value(u"url"_s).toString() != url.toString(QUrl::FullyEncoded))
        return std::nullopt;
    Validators found{note.value(u"etag"_s).toString().toLatin1(),
                     note.value(u"lastModified"_s).toString().toLatin1()};
    if (found.etag.isEmpty() && found.lastModified.isEmpty())
        return std::nullopt;
    return found;
}

std::optional<QByteArray> ResponseCache::body(const QUrl &url, qint64 maximumBytes) const {
    // A body without its matching note is never handed out, even if the file is there.
    if (!validators(url))
        return std::nullopt;
    return readFile(pathFor(url) + u".body"_s, maximumBytes);
}

void ResponseCache::store(const QUrl &url, const Validators &validators, const QByteArray &body) {
    if (validators.etag.isEmpty() && validators.lastModified.isEmpty()) {
        forget(url);
        return;
    }
    QString path = pathFor(url);
    // The body first: a note always describes a body that is complete.
    QFile::remove(path + u".meta"_s);
    writeFile(folder, path + u".body"_s, body);
    QJsonObject note{{u"url"_s, url.toString(QUrl::FullyEncoded)},
                     {u"etag"_s, QString::fromLatin1(validators.etag)},
                     {u"lastModified"_s, QString::fromLatin1(validators.lastModified)}};
    // If the process stops before this write, the URL simply counts as not cached.
    writeFile(folder, path + u".meta"_s, QJsonDocument(note).toJson(QJsonDocument::Compact));
}

void ResponseCache::forget(const QUrl &url) {
    QString path = pathFor(url);
    QFile::remove(path + u".meta"_s);
    QFile::remove(path + u".body"_s);
}

void ResponseCache::keepOnly(const QList<QUrl> &urls) {
    QSet<QString> wanted;
    for (const QUrl &url : urls)
        wanted.insert(QFileInfo(pathFor(url)).fileName());
    // These patterns leave blocked.json alone, so clearing URLs never lifts a service's block.
    const QStringList names =
        QDir(folder).entryList({u"*.meta"_s, u"*.body"_s}, QDir::Files | QDir::NoSymLinks);
    // The base name without its suffix is the hash, so one wanted entry protects both files. An
    // empty list of URLs removes them all.
    for (const QString &name : names)
        if (!wanted.contains(QFileInfo(name).completeBaseName()))
            QFile::remove(folder + u'/' + name);
}

std::optional<QDateTime> ResponseCache::blockedUntil(const QString &service) const {
    QJsonObject note = readNote(folder + u"/blocked.json"_s);
    // A service without an entry gives an empty text, hence an invalid date and no block.
    QDateTime until = QDateTime::fromString(note.value(service).toString(), Qt::ISODate);
    if (!until.isValid() || until <= QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return until;
}

void ResponseCache::setBlockedUntil(const QString &service, const QDateTime &until) {
    QString path = folder + u"/blocked.json"_s;
    // The file holds all services, so the others' times are read first and written back.
    QJsonObject note = readNote(path);
    // This format drops fractions of a second: 12:00:05.900 is kept as 12:00:05.
    note.insert(service, until.toUTC().toString(Qt::ISODate));
    writeFile(folder, path, QJsonDocument(note).toJson(QJsonDocument::Compact));
}
