#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A loopback HTTP/1.1 server for tests. Each path answers with a prepared reply that can carry any
// status, wait before answering, stall after the headers, or drop the connection mid-body.
class FixtureServer : public QObject {
    Q_OBJECT

public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        int delayMs = 0;       // wait this long before answering
        bool stall = false;    // send the headers and half the body, then nothing more
        qint64 dropAfter = -1; // close the connection after this many body bytes
    };

    explicit FixtureServer(QObject *parent = nullptr);

    // Answers GET requests for this path (query included when given) with the reply.
    void route(const QString &path, const Reply &reply);
    void route(const QString &path, const QByteArray &body, int status = 200) {
        route(path, Reply{status, body});
    }
    // Answers every path under this folder with the files of a local folder.
    void serveFolder(const QString &folder) { servedFolder = folder; }

    QUrl url(const QString &path = QString()) const;
    int hits(const QString &path) const { return hitCount.value(path); }
    QStringList requests() const { return requestLog; }

private:
    void accept();
    void answer(class QTcpSocket *socket, const QByteArray &request);
    Reply replyFor(const QString &target) const;

    QTcpServer server;
    QHash<QString, Reply> routes;
    QHash<QString, int> hitCount;
    QStringList requestLog;
    QString servedFolder;
};
