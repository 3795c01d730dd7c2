#pragma once

#include "catalog/Fetcher.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <optional>

// The catalogue's icons kept on disk, so that the panel draws them without the network and a
// refresh only asks the server whether they changed (the fetcher's response cache holds the
// validators). One file per icon address, named by hashes of the address and of the content: a
// changed icon gets a new name, so no image cache shows the old one. Only files an image reader
// recognises are kept.
class IconFiles {
public:
    static constexpr qint64 maximumBytes = 1024 * 1024;

    explicit IconFiles(QString folder) : folder(std::move(folder)) {}

    // The kept file of each of the addresses that has one.
    QHash<QUrl, QString> kept(const QList<QUrl> &urls) const;
    // Loads the icon, or asks whether it changed when a file is kept; returns its file, or
    // nothing when the address gave no usable image. Throws for a failed request, leaving the
    // kept file in place.
    QCoro::Task<std::optional<QString>> load(Fetcher fetcher, QUrl url) const;
    // Removes the file of every address not in the list.
    void keepOnly(const QList<QUrl> &urls) const;

private:
    QString prefixFor(const QUrl &url) const;
    std::optional<QString> find(const QString &prefix) const;
    QString folder;
};
