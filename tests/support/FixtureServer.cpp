/*
 * Accepts loopback connections and gives each one a single reply. Bytes are gathered until the
 * blank line that ends the headers, then answer() logs the request, gets a copy of the matching
 * reply and reworks it in order: drop countdown, validators, ranges, HEAD. Later steps read the
 * status, headers and body left by earlier ones, so the order matters. The send lambda finally
 * writes the result whole, stalled, cut off, in trickled pieces or at the shared rate. Routes,
 * counters and the pacing schedule are what carries over between requests.
 */
#include "support/FixtureServer.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

FixtureServer::FixtureServer(QObject *parent) : QObject(parent) {
    connect(&server, &QTcpServer::newConnection, this, &FixtureServer::accept);
    // Port 0 lets the system pick a free port, so servers running side by side do not collide;
    // url() reads the chosen one back.
    server.listen(QHostAddress::LocalHost, 0);
    clock.start();
}

void FixtureServer::route(const QString &path, const Reply &reply) {
    routes.insert(path, reply);
}

QUrl FixtureServer::url(const QString &path) const {
    return QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort()) + path);
}

void FixtureServer::accept() {
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        // A request may arrive in several reads, so the lambda shares ownership of a buffer that
        // lasts as long as the connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Once answered, further bytes on this connection cannot trigger a second reply.
            if (buffer->contains("\r\n\r\n") && !socket->property("answered").toBool()) {
                socket->setProperty("answered", true);
                answer(socket, *buffer);
            }
        });
    }
}

FixtureServer::Reply FixtureServer::replyFor(const QString &target) const {
    // The target with its query wins over the bare path: with routes for /a?x=1 and /a, a request
    // for /a?x=2 gets the reply of /a.
    if (routes.contains(target))
        return routes.value(target);
    QString path = target.section(u'?', 0, 0);
    if (routes.contains(path))
        return routes.value(path);
    if (!servedFolder.isEmpty() && !path.contains(u".."_s)) {
        // The file is read anew for each request, and its Reply keeps the defaults, so it is sent
        // without range support.
        QFile file(servedFolder + QUrl::fromPercentEncoding(path.toUtf8()));
        if (file.open(QIODevice::ReadOnly))
            return Reply{200, file.readAll()};
    }
    return Reply{404, "not found"};
}

namespace {
QByteArray headerOf(const FixtureServer::Headers &headers, const QByteArray &name) {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The ranges of a Range header's value after "bytes=" as [from, to) within a body of `size`
// bytes; unsatisfiable ones are left out. Nothing when the value does not parse (the header is
// then ignored, as a server does).
std::optional<QList<std::pair<qint64, qint64>>> parseRanges(const QByteArray &text, qint64 size) {
    QList<std::pair<qint64, qint64>> ranges;
    // Digits are checked first because toLongLong() alone would also take a sign; it still clears
    // ok for a number too large for qint64.
    auto number = [](const QByteArray &digits, bool *ok) {
        *ok = !digits.isEmpty() &&
              std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        return *ok ? digits.toLongLong(ok) : 0;
    };
    for (const QByteArray &part : text.split(',')) {
        QByteArray range = part.trimmed();
        qsizetype dash = range.indexOf('-');
        if (dash < 0)
            return std::nullopt;
        bool ok = false;
        // A suffix counts from the end: "-500" of 2000 bytes gives [1500, 2000), "-5000" the whole
        // body, and "-0" is left out.
        if (dash == 0) {
            qint64 suffix = number(range.mid(1), &ok);
            if (!ok)
                return std::nullopt;
            if (suffix > 0 && size > 0)
                ranges.append({std::max<qint64>(0, size - suffix), size});
            continue;
        }
        qint64 from = number(range.left(dash), &ok);
        if (!ok)
            return std::nullopt;
        // "1500-" keeps the end at size. The last byte in the header is inclusive, so "0-99"
        // becomes [0, 100).
        qint64 to = size;
        if (dash + 1 < range.size()) {
            qint64 last = number(range.mid(dash + 1), &ok);
            if (!ok || last < from)
                return std::nullopt;
            to = std::min(size, last + 1);
        }
        // A start beyond the end adds nothing. If no range is left the list is empty, which
        // answer() turns into 416, whereas nullopt leads to the whole body.
        if (from < size)
            ranges.append({from, to});
    }
    return ranges;
}
} // namespace

void FixtureServer::answer(QTcpSocket *socket, const QByteArray &request) {
    QByteArray line = request.left(request.indexOf("\r\n"));
    QString target = QString::fromUtf8(line.split(' ').value(1));
    Request details{target, {}};
    const auto headerLines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    for (qsizetype i = 1; i < headerLines.size(); ++i) {
        // Splitting at '\n' leaves a '\r' that trimmed() removes. Of a repeated header the last
        // value stays.
        qsizetype colon = headerLines[i].indexOf(':');
        if (colon > 0)
            details.headers.insert(headerLines[i].left(colon).trimmed().toLower(),
                                   headerLines[i].mid(colon + 1).trimmed());
    }
    requestLog.append(target);
    requestDetails.append(details);
    QString path = target.section(u'?', 0, 0);
    hitCount[path] += 1;
    // A request with a query counts twice, so hits("/a") covers all its queries and hits("/a?x=1")
    // just that one.
    if (target.contains(u'?'))
        hitCount[target] += 1;
    Reply reply = replyFor(target);

    // Answers that drop or stall a limited number of times count down in the route.
    if (reply.drops >= 0 && (reply.dropAfter >= 0 || reply.stall) && !line.startsWith("HEAD ")) {
        // The same lookup order as in replyFor(), so the count falls in the route that supplied
        // this reply.
        QString key = routes.contains(target) ? target : path;
        if (reply.drops == 0) {
            reply.dropAfter = -1;
            reply.stall = false;
        } else if (routes.contains(key)) {
            routes[key].drops -= 1;
        }
    }
    // The tag is computed from the body, so equal bodies get equal tags. A reply that brings its
    // own ETag is left as it is.
    if (validators && reply.status == 200 && headerOf(reply.headers, "ETag").isEmpty()) {
        reply.headers.append(
            std::pair<QByteArray, QByteArray>("ETag", '"' + QByteArray::number(qHash(reply.body), 16) + '"'));
        reply.headers.append(
            std::pair<QByteArray, QByteArray>("Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT"));
    }
    // Kept in a variable because the reply may be replaced below, while If-Range is still compared
    // with this tag.
    QByteArray etag = headerOf(reply.headers, "ETag");
    if (reply.status == 200 && !etag.isEmpty() && details.headers.value("if-none-match") == etag) {
        ++notModified;
        Reply notModifiedReply{.status = 304};
        notModifiedReply.headers.append(std::pair<QByteArray, QByteArray>("ETag", etag));
        reply = notModifiedReply;
    }
    QByteArray whole;
    QByteArray range = details.headers.value("range");
    // The fresh Reply drops the route's delay, stall and other behaviour, and has ranges off, so
    // the parsing below is skipped.
    if (reply.rangeStatus != 0 && !range.isEmpty())
        reply = Reply{reply.rangeStatus, "<html>Fehler</html>", "text/html"};
    QByteArray ifRange = details.headers.value("if-range");
    const qint64 size = reply.body.size();
    // An If-Range that matches neither validator leaves ranges empty, so the client gets the full
    // body with 200 instead of a tail that does not fit its old part.
    auto ranges =
        reply.ranges && reply.status == 200 && range.startsWith("bytes=") &&
                (ifRange.isEmpty() || ifRange == etag || ifRange == headerOf(reply.headers, "Last-Modified"))
            ? parseRanges(range.mid(6), size)
            : std::nullopt;
    if (ranges && reply.singleRangeOnly && ranges->size() > 1)
        ranges->resize(1);
    // Turns the half-open pair back into inclusive positions: [0, 100) of 2000 bytes gives "bytes
    // 0-99/2000".
    auto contentRange = [size](std::pair<qint64, qint64> part) -> QByteArray {
        return "bytes " + QByteArray::number(part.first) + '-' + QByteArray::number(part.second - 1) + '/' +
               QByteArray::number(size);
    };
    if (ranges && ranges->isEmpty()) {
        reply = Reply{416, {}};
    } else if (ranges && ranges->size() == 1) {
        auto [from, to] = ranges->first();
        reply.status = 206;
        reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Range", contentRange({from, to})));
        // A view into the whole body, which the send below keeps alive: copying a large
        // body's tail costs this single-threaded server more than sending it.
        whole = reply.body;
        reply.body = QByteArray::fromRawData(whole.constData() + from, to - from);
    } else if (ranges) {
        // The request count makes the boundary differ from one answer to the next.
        const QByteArray boundary = "fixture-byteranges-" + QByteArray::number(requestDetails.size());
        QByteArray body;
        for (const auto &part : *ranges) {
            // The line break before the boundary belongs to the delimiter, not to the preceding
            // part's data.
            QByteArray head = "\r\n--" + boundary + "\r\nContent-Type: " + reply.contentType;
            head += "\r\nContent-Range: " + contentRange(part) + "\r\n\r\n";
            body.append(head);
            body.append(QByteArrayView(reply.body).sliced(part.first, part.second - part.first));
        }
        body.append("\r\n--" + boundary + "--\r\n");
        reply.status = 206;
        reply.body = body;
        reply.contentType = "multipart/byteranges; boundary=" + boundary;
    }
    if (reply.ranges)
        reply.headers.append(std::pair<QByteArray, QByteArray>("Accept-Ranges", "bytes"));

    // A HEAD gets the headers a GET would, without the body.
    if (line.startsWith("HEAD ")) {
        // The length must be saved before the body is cleared, or the HEAD would announce 0.
        reply.declaredLength = reply.declaredLength >= 0 ? reply.declaredLength : reply.body.size();
        reply.body.clear();
        reply.dropAfter = -1;
        reply.stall = false;
        reply.trickleBytes = 0;
    }

    // Becomes null when the socket is deleted, so a delayed send notices that the client has hung
    // up.
    QPointer<QTcpSocket> guarded(socket);
    QPointer<FixtureServer> self(this);
    // Fixed now because more requests may be logged before the last piece goes out; the log only
    // grows, so the index stays valid.
    qsizetype index = requestDetails.size() - 1;
    auto count = [self, path, index](qint64 bytes) {
        if (!self)
            return;
        self->sentBytes[path] += bytes;
        self->requestDetails[index].sent += bytes;
    };
    auto send = [guarded, reply, whole, count, this] {
        if (!guarded)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Fixture\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        // A declaredLength of 200 with a 100-byte body makes the client see the connection end too
        // early.
        if (!reply.omitLength)
            head += "Content-Length: " +
                    QByteArray::number(reply.declaredLength >= 0 ? reply.declaredLength : reply.body.size()) +
                    "\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        head += "Connection: close\r\n\r\n";
        guarded->write(head);
        // Half is rounded down, 50 of 101 bytes, and the socket stays open until the client gives
        // up. Checked first, so a stall wins over dropAfter.
        if (reply.stall) {
            count(reply.body.size() / 2);
            guarded->write(reply.body.left(reply.body.size() / 2));
            return;
        }
        if (reply.dropAfter >= 0) {
            // The connection breaks once the part has left this side, short of the announced length.
            count(std::min<qint64>(reply.dropAfter, reply.body.size()));
            guarded->write(reply.body.left(reply.dropAfter));
            guarded->flush();
            // abort() discards what is still buffered, so it has to wait until everything was
            // handed to the system, now or after a later bytesWritten.
            if (guarded->bytesToWrite() == 0) {
                guarded->abort();
                return;
            }
            connect(guarded, &QTcpSocket::bytesWritten, guarded, [guarded] {
                if (guarded->bytesToWrite() == 0)
                    guarded->abort();
            });
            return;
        }
        if (reply.trickleBytes > 0) {
            // As a child of the socket the timer ends with the connection.
            auto *timer = new QTimer(guarded);
            auto offset = std::make_shared<qint64>(0);
            connect(timer, &QTimer::timeout, guarded, [guarded, timer, offset, reply, count] {
                // A 10-byte body with trickleBytes = 4 goes out as 4, 4 and 2 bytes, the first
                // after one interval.
                QByteArray piece = reply.body.mid(*offset, reply.trickleBytes);
                *offset += piece.size();
                count(piece.size());
                guarded->write(piece);
                if (*offset >= reply.body.size()) {
                    timer->stop();
                    guarded->disconnectFromHost();
                }
            });
            timer->start(reply.trickleMs);
            return;
        }
        if (rate > 0 && !reply.body.isEmpty()) {
            // Pieces on one schedule shared by all answers, as through one link of that speed.
            static constexpr qint64 pieceBytes = 64 * 1024;
            auto *timer = new QTimer(guarded);
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            auto offset = std::make_shared<qint64>(0);
            // Claims the next slot by moving nextSend on by the piece's duration. At 65536 bytes
            // per second a full piece takes 1000 ms: if A and B start together, A sends at 0, B at
            // 1000 and A again at 2000. Taking the later of now and nextSend keeps idle time from
            // being saved up for a burst.
            auto reserve = [this, timer, reply, offset] {
                double now = double(clock.nsecsElapsed()) / 1e6;
                double start = std::max(now, nextSend);
                qint64 piece = std::min<qint64>(pieceBytes, reply.body.size() - *offset);
                nextSend = start + double(piece) * 1000.0 / double(rate);
                timer->start(int(start - now));
            };
            // whole is captured though never read: reply.body may be a mere view into it, and this
            // lambda outlives send.
            connect(timer, &QTimer::timeout, guarded, [guarded, reply, whole, count, offset, reserve] {
                QByteArray piece = reply.body.mid(*offset, pieceBytes);
                *offset += piece.size();
                count(piece.size());
                guarded->write(piece);
                if (*offset >= reply.body.size())
                    guarded->disconnectFromHost();
                else
                    reserve();
            });
            reserve();
            return;
        }
        count(reply.body.size());
        guarded->write(reply.body);
        // Closes only after the buffered bytes have been written, unlike abort().
        guarded->disconnectFromHost();
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}
