#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A loopback HTTP/1.1 server for tests. Each path answers with a prepared reply that can carry any
// status and headers, wait before answering, stall after the headers, trickle, or drop the
// connection mid-body; it can honour byte ranges and validators like a real file server.
class FixtureServer : public QObject {
    Q_OBJECT

public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        int delayMs = 0;       // wait this long before answering
        bool stall = false;    // send the headers and half the body, then nothing more
        qint64 dropAfter = -1; // close the connection after this many body bytes
        int drops = -1;        // how many answers drop (or stall); -1: all of them
        Headers headers;       // further response headers
        // Answer byte ranges with 206 when If-Range (if sent) names the ETag or Last-Modified date
        // in headers: "N-", "N-M", "-N" (the last N bytes), and several at once as
        // multipart/byteranges. Without it every request gets the whole body with 200.
        bool ranges = false;
        // With ranges: several ranges in one request are answered with the first one alone.
        bool singleRangeOnly = false;
        // Not 0: every request with a Range header gets this status and a short error page.
        int rangeStatus = 0;
        // Send the body in pieces of this many bytes, one every trickleMs.
        qint64 trickleBytes = 0;
        int trickleMs = 0;
        bool omitLength = false;    // no Content-Length: the end of the connection ends the body
        qint64 declaredLength = -1; // a Content-Length other than the body's
    };
    struct Request {
        QString target;
        QHash<QByteArray, QByteArray> headers; // names lower-cased
        qint64 sent = 0;                       // body bytes of its answer
    };

    explicit FixtureServer(QObject *parent = nullptr);

    // Answers GET requests for this path (query included when given) with the reply.
    void route(const QString &path, const Reply &reply);
    void route(const QString &path, const QByteArray &body, int status = 200) {
        route(path, Reply{status, body});
    }
    // Answers every path under this folder with the files of a local folder.
    void serveFolder(const QString &folder) { servedFolder = folder; }
    // Gives every 200 answer an ETag and a Last-Modified date, and answers 304 to a request whose
    // If-None-Match names the ETag.
    void setValidators(bool on) { validators = on; }
    // Sends every body at this many bytes per second at most, over all answers together; 0 (the
    // default) sends at once.
    void setRate(qint64 bytesPerSecond) { rate = bytesPerSecond; }

    QUrl url(const QString &path = QString()) const;
    int hits(const QString &path) const { return hitCount.value(path); }
    QStringList requests() const { return requestLog; }
    QList<Request> received() const { return requestDetails; }
    // Body bytes sent for a path, over all its answers.
    qint64 bytesSent(const QString &path) const { return sentBytes.value(path); }
    int notModifiedCount() const { return notModified; }

private:
    void accept();
    void answer(class QTcpSocket *socket, const QByteArray &request);
    Reply replyFor(const QString &target) const;

    QTcpServer server;
    QHash<QString, Reply> routes;
    QHash<QString, int> hitCount;
    QHash<QString, qint64> sentBytes;
    QStringList requestLog;
    QList<Request> requestDetails;
    QString servedFolder;
    bool validators = false;
    int notModified = 0;
    qint64 rate = 0;
    // When the paced sending may send its next piece, in milliseconds of `clock`.
    double nextSend = 0;
    QElapsedTimer clock;
};
