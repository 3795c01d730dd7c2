#pragma once

#include "catalog/Fetcher.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

// The catalogue's icons kept on disk, so that the panel draws them without the network and a
// refresh only asks the server whether they changed. One file per icon address, named by hashes
// of the address and of the content: a changed icon gets a new name, so no image cache shows the
// old one. The validators live in a response cache of their own beside the files. Only PNG, JPEG
// and WebP pictures of at most 1024 × 1024 pixels are kept.
class IconFiles {
public:
    static constexpr qint64 maximumBytes = 1024 * 1024;
    static constexpr int maximumSide = 1024;

    explicit IconFiles(QString folder);

    // The kept file of each of the addresses that has one.
    QHash<QUrl, QString> kept(const QList<QUrl> &urls) const;
    // Loads the icon, or asks whether it changed when a file is kept; returns its file, or
    // nothing when the address gave no usable image. Throws for a failed request. Never deletes
    // a file: a replaced one stays until keepOnly, so that what is shown meanwhile stays there.
    // `current` is the address's kept file, as kept() found it.
    QCoro::Task<std::optional<QString>> load(Fetcher fetcher, QUrl url, std::optional<QString> current) const;
    // Removes every icon file but the given ones, and the validators of every other address.
    void keepOnly(const QHash<QUrl, QString> &files) const;
    // A fetcher like the given one, but keeping validators in the icons' own response cache.
    Fetcher fetcherFrom(NetworkPool *network, std::chrono::milliseconds timeout,
                        std::chrono::milliseconds deadline) const;

private:
    QString prefixFor(const QUrl &url) const;
    QString folder;
    std::shared_ptr<ResponseCache> responses;
};
