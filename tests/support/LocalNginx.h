#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>

// nginx on loopback for tests and benchmarks: one server per site, each on a free port, run in the
// foreground as the current user with its configuration, logs and temporary folders in one folder
// of its own, so that it needs no root rights and leaves nothing elsewhere. Stopped when destroyed.
class LocalNginx {
public:
    struct Site {
        // The folder it serves.
        QString root;
        // Its access log (combined format) is <folder>/<name>.log.
        QString name;
        // More directives inside its server block, e.g. "location = /a.zip { limit_rate 30k; }".
        QString directives;
    };

    // The nginx program, or nothing when it is not installed (the package nginx-light).
    static QString program();

    explicit LocalNginx(QString folder);
    ~LocalNginx();
    LocalNginx(const LocalNginx &) = delete;
    LocalNginx &operator=(const LocalNginx &) = delete;

    // Starts the servers and waits until each accepts connections; false, with the reason in
    // error(), when nginx is missing, does not start or does not answer within 10 seconds.
    bool start(const QList<Site> &sites);
    QString error() const { return failure; }

    quint16 port(qsizetype site) const { return ports.value(site); }
    QUrl url(qsizetype site, const QString &path = QString()) const;
    QString accessLog(qsizetype site) const;
    // The body bytes the site sent for GET requests of this path (from its access log).
    qint64 bodyBytesSent(qsizetype site, const QString &path) const;

private:
    QString folder;
    QList<Site> sites;
    QList<quint16> ports;
    QProcess process;
    QString failure;
};
