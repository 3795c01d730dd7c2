#include "catalog/IconFiles.h"

#include "platform/AtomicFile.h"
#include "platform/Pictures.h"
#include "platform/PlainNames.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {
// Icon files are "<address hash>-<content hash>.icon".
constexpr qsizetype addressLength = 32;
const QString suffix = u".icon"_s;

QString addressOf(const QString &fileName) {
    return fileName.left(addressLength);
}

// A picture in a common format whose size is plausible for an icon: a small file may claim a
// huge picture, which would take a lot of memory to draw.
bool isIcon(const QByteArray &bytes) {
    if (bytes.size() > IconFiles::maximumBytes)
        return false;
    static const QList<QByteArray> formats{"png", "jpeg", "jpg", "webp"};
    const PictureDrawing *drawing = Pictures::drawing();
    return drawing && drawing->isPicture(bytes, formats, IconFiles::maximumSide);
}

QStringList iconNames(const QString &folder) {
    return QDir(folder).entryList({u"*"_s + suffix}, QDir::Files | QDir::NoSymLinks);
}
} // namespace

IconFiles::IconFiles(QString folder)
    : folder(folder), responses(std::make_shared<ResponseCache>(folder + u"/http"_s)) {}

Fetcher IconFiles::fetcherFrom(NetworkPool *network, std::chrono::milliseconds timeout,
                               std::chrono::milliseconds deadline) const {
    return Fetcher(network, timeout, deadline, responses);
}

QString IconFiles::prefixFor(const QUrl &url) const {
    return Sha256::hex(Sha256::ofData(url.toString(QUrl::FullyEncoded).toUtf8())).left(addressLength);
}

QHash<QUrl, QString> IconFiles::kept(const QList<QUrl> &urls) const {
    // One listing of the folder rather than one look per address.
    QHash<QString, QString> byAddress;
    for (const QString &name : iconNames(folder))
        byAddress.insert(addressOf(name), folder + u'/' + name);
    QHash<QUrl, QString> found;
    for (const QUrl &url : urls)
        if (auto file = byAddress.constFind(prefixFor(url)); file != byAddress.constEnd())
            found.insert(url, *file);
    return found;
}

QCoro::Task<std::optional<QString>> IconFiles::load(Fetcher fetcher, QUrl url,
                                                    std::optional<QString> current) const {
    const QString prefix = prefixFor(url);
    // Without a kept file the validators are of no use: ask for the whole icon.
    if (!current)
        responses->forget(url);
    Fetcher::Answer answer = co_await fetcher.request(url);
    Fetcher::check(answer);
    if (!isIcon(answer.body)) {
        responses->forget(url);
        co_return std::nullopt;
    }
    // Named by its content, also after a 304: a kept file that does not match what the cache
    // holds is written anew.
    QString file = PlainNames::childPath(
        folder, prefix + u'-' + Sha256::hex(Sha256::ofData(answer.body)).left(16) + suffix);
    if (file == current || QFileInfo::exists(file))
        co_return file;
    QDir().mkpath(folder);
    if (AtomicFile::write(file, answer.body)) {
        responses->forget(url);
        co_return current;
    }
    co_return file;
}

void IconFiles::keepOnly(const QHash<QUrl, QString> &files) const {
    QSet<QString> wanted;
    for (const QString &file : files)
        wanted.insert(QFileInfo(file).fileName());
    for (const QString &name : iconNames(folder))
        if (!wanted.contains(name))
            QFile::remove(folder + u'/' + name);
    responses->keepOnly(files.keys());
}
