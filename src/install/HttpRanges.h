#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

class NetworkPool;
class QNetworkReply;
class QUrl;

// Byte ranges over HTTP, for a resumed download and for a delta alike: the Range header, the
// Content-Range of an answer, multipart/byteranges bodies, and the request both send.
namespace HttpRanges {

// An answer that does not follow the format or breaks a bound; `reason` is for the log.
struct Malformed : std::exception {
    explicit Malformed(QString reason) : reason(std::move(reason)), text(this->reason.toUtf8()) {}
    const char *what() const noexcept override { return text.constData(); }
    QString reason;
    QByteArray text;
};

// [from, to) of a file.
struct Range {
    qint64 from = 0, to = 0;
    qint64 length() const { return to - from; }
    bool operator==(const Range &) const = default;
};

// "bytes=0-99,200-299" for the ranges; "bytes=N-" for an open one (to < 0).
QByteArray header(const QList<Range> &ranges);
// "bytes=-N": the last N bytes.
QByteArray suffix(qint64 bytes);

// "bytes 500-999/1000": the part [500, 1000) of a file of 1000 bytes; the total is -1 for "*".
// Digits only, at most 18 of them, the last byte not before the first and before the total.
struct ContentRange {
    Range part;
    qint64 total = -1;
};
std::optional<ContentRange> contentRange(QByteArrayView header);

// The boundary of "multipart/byteranges; boundary=…", or nothing for another type. Throws
// Malformed for a multipart type without a usable boundary.
std::optional<QByteArray> byterangesBoundary(QByteArrayView contentType);

// Reads a multipart/byteranges body as it streams in: every part's bytes go to `write` at their
// offset; nothing larger than a part's headers (8 KiB) is held. Throws Malformed on anything that
// does not follow the format: a part of another total, headers over the bound, text after the
// closing delimiter beyond 1 KiB.
class MultipartReader {
public:
    MultipartReader(QByteArray boundary, qint64 total, std::function<void(qint64, QByteArrayView)> write);
    void feed(QByteArrayView chunk);
    bool finished() const { return state == State::done; }
    const QList<Range> &received() const { return parts; }

private:
    enum class State { preamble, afterDelimiter, headers, body, afterBody, done };
    bool consume(QByteArrayView &data, const QByteArray &expected);
    void startPart(QByteArrayView headers);

    QByteArray delimiter;
    qint64 total;
    std::function<void(qint64, QByteArrayView)> write;
    State state = State::preamble;
    QByteArray pending;
    qint64 partStart = 0, at = 0, left = 0, epilogue = 0;
    QList<Range> parts;
};

// What `wanted` still lacks once `got` is at hand.
QList<Range> missing(const QList<Range> &wanted, QList<Range> got);
// Ranges in order, merged across their smallest gaps until at most `count` are left.
QList<Range> mergeToAtMost(QList<Range> ranges, qsizetype count);
// Ranges in order, merged where the gap between two is at most `gap` bytes.
QList<Range> mergeGaps(const QList<Range> &ranges, qint64 gap);
qint64 totalLength(const QList<Range> &ranges);

// Sends a streaming GET (or HEAD) without caching or compression (ranges count the bytes as stored),
// with Range and If-Range when given, as a custom verb: the library would otherwise send an
// idempotent request again by itself when the connection drops mid-body, from the first byte.
// The reply reads in pieces of 1 MiB, so that a body never piles up in memory.
QNetworkReply *send(NetworkPool *network, const QUrl &url, const QByteArray &range = {},
                    const QByteArray &ifRange = {}, const QByteArray &verb = "GET");

} // namespace HttpRanges
