#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

// The last answer of each URL the refresh reads, with the server's validators, so that the next
// request can ask "changed since?" and a 304 can be answered from here. One folder, two files per
// URL named by a hash of it. Also holds the times until which a service asked not to be asked
// again. Reads and writes fail silently: the cache only saves work.
class ResponseCache {
public:
    struct Validators {
        QByteArray etag;
        QByteArray lastModified;
        bool operator==(const Validators &) const = default;
    };

    explicit ResponseCache(QString folder) : folder(std::move(folder)) {}

    std::optional<Validators> validators(const QUrl &url) const;
    std::optional<QByteArray> body(const QUrl &url, qint64 maximumBytes) const;
    // Keeps the answer when it carries a validator; forgets the URL otherwise.
    void store(const QUrl &url, const Validators &validators, const QByteArray &body);
    void forget(const QUrl &url);
    // Forgets every URL but the given ones.
    void keepOnly(const QList<QUrl> &urls);

    // Until when the named service must not be asked; nothing when it may be.
    std::optional<QDateTime> blockedUntil(const QString &service) const;
    void setBlockedUntil(const QString &service, const QDateTime &until);

private:
    QString pathFor(const QUrl &url) const;
    QString folder;
};
