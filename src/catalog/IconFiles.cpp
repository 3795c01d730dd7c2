#include "catalog/IconFiles.h"

#include "platform/Sha256.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QSaveFile>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {
// Icon files are "<address hash>-<content hash>.icon".
constexpr qsizetype addressLength = 32;
const QString suffix = u".icon"_s;

QString addressOf(const QString &fileName) {
    return fileName.left(addressLength);
}

bool isImage(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() && reader.size().isValid();
}
} // namespace

QString IconFiles::prefixFor(const QUrl &url) const {
    return Sha256::hex(Sha256::ofData(url.toString(QUrl::FullyEncoded).toUtf8())).left(addressLength);
}

std::optional<QString> IconFiles::find(const QString &prefix) const {
    const QStringList names =
        QDir(folder).entryList({prefix + u"-*"_s + suffix}, QDir::Files | QDir::NoSymLinks);
    if (names.isEmpty())
        return std::nullopt;
    return folder + u'/' + names.first();
}

QHash<QUrl, QString> IconFiles::kept(const QList<QUrl> &urls) const {
    // One listing of the folder rather than one look per address.
    QHash<QString, QString> byAddress;
    const QStringList names = QDir(folder).entryList({u"*"_s + suffix}, QDir::Files | QDir::NoSymLinks);
    for (const QString &name : names)
        byAddress.insert(addressOf(name), folder + u'/' + name);
    QHash<QUrl, QString> found;
    for (const QUrl &url : urls)
        if (auto file = byAddress.constFind(prefixFor(url)); file != byAddress.constEnd())
            found.insert(url, *file);
    return found;
}

QCoro::Task<std::optional<QString>> IconFiles::load(Fetcher fetcher, QUrl url) const {
    const QString prefix = prefixFor(url);
    std::optional<QString> current = find(prefix);
    // Without a kept file the cached answer is of no use: ask for the whole icon.
    if (!current && fetcher.responseCache())
        fetcher.responseCache()->forget(url);
    Fetcher::Answer answer = co_await fetcher.request(url);
    Fetcher::check(answer);
    if (answer.revalidated && current)
        co_return current;
    if (answer.body.size() > maximumBytes || !isImage(answer.body)) {
        if (current)
            QFile::remove(*current);
        co_return std::nullopt;
    }
    QString file = folder + u'/' + prefix + u'-' + Sha256::hex(Sha256::ofData(answer.body)).left(16) + suffix;
    if (file == current)
        co_return current;
    QDir().mkpath(folder);
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly) || save.write(answer.body) != answer.body.size() || !save.commit())
        co_return current;
    if (current)
        QFile::remove(*current);
    co_return file;
}

void IconFiles::keepOnly(const QList<QUrl> &urls) const {
    QSet<QString> wanted;
    for (const QUrl &url : urls)
        wanted.insert(prefixFor(url));
    const QStringList names = QDir(folder).entryList({u"*"_s + suffix}, QDir::Files | QDir::NoSymLinks);
    for (const QString &name : names)
        if (!wanted.contains(addressOf(name)))
            QFile::remove(folder + u'/' + name);
}
