#include "install/DeltaDownload.h"

#include "catalog/Fetcher.h"
#include "platform/Background.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {
Q_LOGGING_CATEGORY(deltaLog, "quenlor.install.delta", QtWarningMsg)

[[noreturn]] void unavailable(const QString &reason) {
    throw DeltaUnavailable(reason);
}

constexpr qint64 chunkSize = 1 << 20;
// What a server may send beyond the bytes asked for: part headers and boundaries of a multipart
// answer, a small slack for servers that widen ranges.
constexpr qint64 slackPerRange = 256;
constexpr qint64 slackPerRequest = 64 * 1024;
// The most bytes of part headers, and of text after the closing boundary.
constexpr qint64 partHeaderBytes = 8 * 1024;
constexpr qint64 epilogueBytes = 1024;

// [from, to) of the new archive.
struct Range {
    qint64 from = 0, to = 0;
    qint64 length() const { return to - from; }
};

// What `wanted` still lacks after `got` arrived.
QList<Range> missing(const QList<Range> &wanted, QList<Range> got) {
    std::sort(got.begin(), got.end(), [](const Range &a, const Range &b) { return a.from < b.from; });
    QList<Range> left;
    for (Range need : wanted) {
        for (const Range &have : got) {
            if (have.to <= need.from || have.from >= need.to)
                continue;
            if (have.from > need.from)
                left.append(Range{need.from, have.from});
            need.from = std::max(need.from, have.to);
            if (need.from >= need.to)
                break;
        }
        if (need.from < need.to)
            left.append(need);
    }
    return left;
}

// Ranges in order, merged across their smallest gaps until at most `count` are left.
QList<Range> mergeToAtMost(QList<Range> ranges, qsizetype count) {
    count = std::max<qsizetype>(count, 1);
    if (ranges.size() <= count)
        return ranges;
    QList<qint64> gaps;
    for (qsizetype i = 1; i < ranges.size(); ++i)
        gaps.append(ranges[i].from - ranges[i - 1].to);
    // Merging every gap up to the (n - count)th smallest leaves at most `count` ranges.
    std::nth_element(gaps.begin(), gaps.begin() + (ranges.size() - count - 1), gaps.end());
    qint64 widest = gaps[ranges.size() - count - 1];
    QList<Range> merged{ranges.first()};
    for (qsizetype i = 1; i < ranges.size(); ++i) {
        if (ranges[i].from - merged.last().to <= widest)
            merged.last().to = ranges[i].to;
        else
            merged.append(ranges[i]);
    }
    return merged;
}

// "bytes 500-999/1000" → {500, 1000, 1000}: first byte, end (exclusive), total. Digits only.
std::optional<std::tuple<qint64, qint64, qint64>> contentRange(QByteArrayView header) {
    QByteArray text = header.trimmed().toByteArray();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    text = text.mid(6);
    qsizetype dash = text.indexOf('-'), slash = text.indexOf('/');
    if (dash <= 0 || slash <= dash + 1 || slash + 1 >= text.size())
        return std::nullopt;
    auto number = [](QByteArrayView digits) -> qint64 {
        if (digits.isEmpty() || digits.size() > 18)
            return -1;
        for (char c : digits)
            if (c < '0' || c > '9')
                return -1;
        return digits.toLongLong();
    };
    qint64 first = number(QByteArrayView(text).first(dash)),
           last = number(QByteArrayView(text).sliced(dash + 1, slash - dash - 1)),
           total = number(QByteArrayView(text).sliced(slash + 1));
    if (first < 0 || last < first || total <= last)
        return std::nullopt;
    return std::tuple(first, last + 1, total);
}

// The boundary of "multipart/byteranges; boundary=…", or nothing for another type.
std::optional<QByteArray> byterangesBoundary(const QByteArray &contentType) {
    QList<QByteArray> fields = contentType.split(';');
    if (fields.first().trimmed().toLower() != "multipart/byteranges")
        return std::nullopt;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        QByteArray field = fields[i].trimmed();
        if (!field.toLower().startsWith("boundary="))
            continue;
        QByteArray value = field.mid(9);
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value.isEmpty() || value.size() > 70)
            unavailable(u"multipart boundary out of bounds"_s);
        return value;
    }
    unavailable(u"multipart answer without a boundary"_s);
}

// Reads a multipart/byteranges body as it streams in: every part's bytes go to `write` at their
// offset in the archive; nothing larger than a part's headers is held. Throws DeltaUnavailable on
// anything that does not follow the format.
class MultipartReader {
public:
    MultipartReader(QByteArray boundary, qint64 total, std::function<void(qint64, QByteArrayView)> write)
        : delimiter("--" + boundary), total(total), write(std::move(write)) {}

    void feed(QByteArrayView chunk) {
        QByteArray joined;
        QByteArrayView data = chunk;
        if (!pending.isEmpty()) {
            joined = pending + chunk.toByteArray();
            pending.clear();
            data = joined;
        }
        while (!data.isEmpty()) {
            switch (state) {
            case State::body: {
                qint64 take = std::min<qint64>(left, data.size());
                write(at, data.first(take));
                at += take;
                left -= take;
                data = data.sliced(take);
                if (left == 0) {
                    parts.append(Range{partStart, at});
                    state = State::afterBody;
                }
                break;
            }
            case State::preamble:
            case State::afterBody: {
                // The first delimiter may stand without the line break before it.
                QByteArray expected = "\r\n" + delimiter;
                if (state == State::preamble && !data.startsWith("\r") && !data.startsWith("\r\n"))
                    expected = delimiter;
                if (!consume(data, expected))
                    return;
                state = State::afterDelimiter;
                break;
            }
            case State::afterDelimiter:
                if (data.size() < 2) {
                    pending = data.toByteArray();
                    return;
                }
                if (data.startsWith("--")) {
                    state = State::done;
                } else if (data.startsWith("\r\n")) {
                    state = State::headers;
                } else {
                    unavailable(u"multipart delimiter not followed by a line end"_s);
                }
                data = data.sliced(2);
                break;
            case State::headers: {
                qsizetype end = data.indexOf("\r\n\r\n");
                if (end < 0) {
                    if (data.size() > partHeaderBytes)
                        unavailable(u"multipart part headers too long"_s);
                    pending = data.toByteArray();
                    return;
                }
                if (end > partHeaderBytes)
                    unavailable(u"multipart part headers too long"_s);
                startPart(data.first(end));
                data = data.sliced(end + 4);
                break;
            }
            case State::done:
                epilogue += data.size();
                if (epilogue > epilogueBytes)
                    unavailable(u"text after the closing multipart delimiter"_s);
                return;
            }
        }
    }
    bool finished() const { return state == State::done; }
    QList<Range> received() const { return parts; }

private:
    enum class State { preamble, afterDelimiter, headers, body, afterBody, done };

    // Takes `expected` off the front of data; false (with the start kept) while too little came.
    bool consume(QByteArrayView &data, const QByteArray &expected) {
        qsizetype have = std::min<qsizetype>(data.size(), expected.size());
        if (data.first(have) != QByteArrayView(expected).first(have))
            unavailable(u"multipart delimiter expected"_s);
        if (have < expected.size()) {
            pending = data.toByteArray();
            return false;
        }
        data = data.sliced(expected.size());
        return true;
    }

    void startPart(QByteArrayView headers) {
        std::optional<std::tuple<qint64, qint64, qint64>> range;
        for (QByteArrayView line : QByteArray(headers.toByteArray()).split('\n')) {
            QByteArray text = line.trimmed().toByteArray();
            qsizetype colon = text.indexOf(':');
            if (colon <= 0)
                continue;
            if (text.first(colon).trimmed().toLower() == "content-range") {
                if (range)
                    unavailable(u"multipart part with two ranges"_s);
                range = contentRange(QByteArrayView(text).sliced(colon + 1));
                if (!range)
                    unavailable(u"multipart part with a bad range"_s);
            }
        }
        if (!range)
            unavailable(u"multipart part without a range"_s);
        auto [first, end, whole] = *range;
        if (whole != total)
            unavailable(u"multipart part of another archive size"_s);
        partStart = at = first;
        left = end - first;
        state = State::body;
    }

    QByteArray delimiter;
    qint64 total;
    std::function<void(qint64, QByteArrayView)> write;
    State state = State::preamble;
    QByteArray pending;
    qint64 partStart = 0, at = 0, left = 0, epilogue = 0;
    QList<Range> parts;
};

// Shared by the requests of one delta and the abort handed to the caller.
struct Context {
    NetworkPool *network = nullptr;
    QUrl source;
    Download::Limits limits;
    Download::Callbacks callbacks;
    QByteArray validator;
    qint64 total = -1;
    qint64 networkBytes = 0;
    qint64 needed = 0;
    int requests = 0;
    // Set by the abort handed to the caller; read by the copies on a worker thread too.
    std::shared_ptr<std::atomic_bool> stop = std::make_shared<std::atomic_bool>(false);
    QPointer<QNetworkReply> current;

    bool wasCancelled() const { return *stop || (callbacks.wasCancelled && callbacks.wasCancelled()); }
    void progress() const {
        if (callbacks.progress && needed > 0)
            callbacks.progress(std::min(networkBytes, needed), needed);
    }
};

struct Answer {
    QList<Range> received;
    bool whole = false; // a 200: the server sent the whole file instead of ranges
};

QByteArray rangeHeader(const QList<Range> &ranges) {
    QByteArray header = "bytes=";
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            header += ',';
        header += QByteArray::number(ranges[i].from) + '-' + QByteArray::number(ranges[i].to - 1);
    }
    return header;
}

// One request for `rangeText`; every byte of the answer's parts goes to `write` at its offset.
// `allowance` bounds the body. The first answer (validator empty) sets the validator and total.
QCoro::Task<Answer> request(std::shared_ptr<Context> context, QByteArray rangeText, qint64 allowance,
                            std::function<void(qint64, QByteArrayView)> write) {
    // Cancelled between two requests (during the copy, say): no further one.
    if (context->wasCancelled())
        throw DownloadCancelled();
    QNetworkRequest request(context->source);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("Range", rangeText);
    if (!context->validator.isEmpty())
        request.setRawHeader("If-Range", context->validator);
    // A custom verb: the library would otherwise send the request again by itself after a drop.
    ReplyPointer reply(context->network->next()->sendCustomRequest(request, "GET"));
    reply->setReadBufferSize(chunkSize);
    context->current = reply.get();
    ++context->requests;

    QString failure;
    Answer answer;
    std::optional<MultipartReader> multipart;
    bool single = false;
    qint64 singleAt = 0, singleStart = 0, singleEnd = 0, body = 0;
    bool flowed = false;
    // An answer with an error status (400 and up): the library ends the reply with an error of its
    // own once the body is in. Aborting it as well would set a second error, which the library
    // reports on standard error; so its body is read and dropped instead, up to a bound.
    bool errorStatus = false;
    qint64 dropped = 0;
    QTimer speed;
    auto fail = [&, raw = reply.get()](const QString &why) {
        if (failure.isEmpty() && !answer.whole) {
            failure = why;
            if (!errorStatus)
                raw->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&, raw = reply.get()] {
        if (!failure.isEmpty() || answer.whole || single || multipart)
            return;
        int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        errorStatus = status >= 400;
        QByteArray validator = Download::validatorOf(*raw);
        if (status == 200) {
            // The whole file: either the server ignores these ranges, or the file changed and
            // If-Range no longer holds. Its body is not wanted either way.
            if (!context->validator.isEmpty() && validator != context->validator)
                return fail(u"the archive changed on the server"_s);
            answer.whole = true;
            raw->abort();
            return;
        }
        if (status != 206)
            return fail(u"HTTP %1 to a range request"_s.arg(status));
        if (validator.isEmpty())
            return fail(u"no validator for If-Range"_s);
        if (context->validator.isEmpty()) {
            context->validator = validator;
        } else if (validator != context->validator) {
            return fail(u"the archive changed on the server"_s);
        }
        QByteArray type = raw->rawHeader("Content-Type");
        try {
            if (auto boundary = byterangesBoundary(type)) {
                if (context->total < 0)
                    return fail(u"multipart answer to the first request"_s);
                multipart.emplace(*boundary, context->total, write);
                return;
            }
        } catch (const DeltaUnavailable &error) {
            return fail(error.reason);
        }
        auto range = contentRange(raw->rawHeader("Content-Range"));
        if (!range)
            return fail(u"206 without a usable Content-Range"_s);
        auto [first, end, total] = *range;
        if (context->total < 0)
            context->total = total;
        else if (total != context->total)
            return fail(u"the archive's size changed"_s);
        QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != end - first)
            return fail(u"Content-Length disagrees with Content-Range"_s);
        single = true;
        singleStart = singleAt = first;
        singleEnd = end;
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, raw = reply.get()] {
        QByteArray chunk = raw->readAll();
        if (errorStatus) {
            // An error page larger than any a server writes is not waited for.
            dropped += chunk.size();
            if (dropped > slackPerRequest) {
                errorStatus = false;
                raw->abort();
            }
            return;
        }
        if (!failure.isEmpty() || answer.whole || (!single && !multipart))
            return;
        body += chunk.size();
        context->networkBytes += chunk.size();
        if (body > allowance)
            return fail(u"the server sends more than was asked for"_s);
        // The speed rule applies once data flows: before the first byte only the idle limit counts.
        if (!flowed && !chunk.isEmpty()) {
            flowed = true;
            speed.start(context->limits.speedWindow);
        }
        try {
            if (multipart) {
                multipart->feed(chunk);
            } else {
                if (singleAt + chunk.size() > singleEnd)
                    return fail(u"the server sends more than its range"_s);
                write(singleAt, chunk);
                singleAt += chunk.size();
            }
        } catch (const DeltaUnavailable &error) {
            return fail(error.reason);
        }
        context->progress();
    });
    qint64 windowStart = 0;
    QObject::connect(&speed, &QTimer::timeout, reply.get(), [&] {
        const Download::Limits &limits = context->limits;
        if (body - windowStart < limits.minimumBytesPerSecond * limits.speedWindow.count() / 1000)
            fail(u"too slow"_s);
        windowStart = body;
    });
    co_await waitForReply(reply.get(), context->limits.idleTimeout);
    speed.stop();
    QObject::disconnect(reply.get(), nullptr, nullptr, nullptr);
    context->current = nullptr;
    if (context->wasCancelled())
        throw DownloadCancelled();
    if (!failure.isEmpty())
        unavailable(failure);
    if (answer.whole)
        co_return answer;
    if (reply->error() != QNetworkReply::NoError)
        unavailable(u"network error %1"_s.arg(int(reply->error())));
    if (multipart) {
        if (!multipart->finished())
            unavailable(u"multipart answer ended early"_s);
        answer.received = multipart->received();
    } else if (single) {
        if (singleAt != singleEnd)
            unavailable(u"range answer ended early"_s);
        answer.received.append(Range{singleStart, singleEnd});
    } else {
        unavailable(u"no answer"_s);
    }
    co_return answer;
}

// Creates the destination (0600, replacing what was there) at the archive's full size.
void createDestination(const QString &path, qint64 size) {
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        unavailable(u"cannot create the destination"_s);
    if (!file.resize(size))
        unavailable(u"cannot size the destination"_s);
}

void writeAt(QFile &file, qint64 at, QByteArrayView bytes) {
    if (!file.seek(at) || file.write(bytes.data(), bytes.size()) != bytes.size())
        unavailable(u"cannot write the destination"_s);
}

// Copies pieces into the destination: from the kept archive, and with `fromSource` also the
// fetched pieces from a local source at the same offsets. Runs on a worker thread.
void copyPieces(const QString &kept, const QString &source, const QString &destination,
                const QList<Delta::Piece> &pieces, bool fromSource,
                const std::shared_ptr<std::atomic_bool> &cancelled,
                const std::function<void(qint64)> &sourceBytes) {
    QFile old, newer, output(destination);
    RegularFile::open(old, kept);
    if (fromSource)
        RegularFile::open(newer, source);
    if (!output.open(QIODevice::ReadWrite))
        unavailable(u"cannot open the destination"_s);
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    for (const Delta::Piece &piece : pieces) {
        if (piece.fetched() && !fromSource)
            continue;
        QFile &input = piece.fetched() ? newer : old;
        qint64 from = piece.fetched() ? piece.at : piece.from;
        if (!input.seek(from) || !output.seek(piece.at))
            unavailable(u"cannot seek"_s);
        for (qint64 done = 0; done < piece.length;) {
            if (*cancelled)
                throw DownloadCancelled();
            qint64 want = std::min<qint64>(buffer.size(), piece.length - done);
            if (input.read(buffer.data(), want) != want)
                unavailable(u"a piece cannot be read"_s);
            if (output.write(buffer.constData(), want) != want)
                unavailable(u"cannot write the destination"_s);
            done += want;
            if (piece.fetched())
                sourceBytes(want);
        }
    }
    if (!output.flush())
        unavailable(u"cannot write the destination"_s);
}

// The archive's size within the bounds of a download, and room for it on the destination's disk.
void checkSize(qint64 total, const QString &destination, const Download::Limits &limits) {
    if (total > limits.maximumBytes || (limits.expectedAtMost >= 0 && total > limits.expectedAtMost))
        unavailable(u"archive larger than its bounds"_s);
    QStorageInfo storage(QFileInfo(destination).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() >= 0 &&
        storage.bytesAvailable() - limits.freeSpaceReserve < total)
        unavailable(u"not enough free space"_s);
}

QCoro::Task<Delta::Result> fetchOverNetwork(std::shared_ptr<Context> context, QString kept,
                                            QString destination, Delta::Options options) {
    // The end of the archive: its end records and, mostly, the central directory.
    QByteArray held;
    auto keep = [&held](qint64, QByteArrayView bytes) {
        if (held.size() + bytes.size() > ZipDirectory::maximumDirectoryBytes + ZipDirectory::tailBytes)
            unavailable(u"the end of the archive outgrows its bound"_s);
        held.append(bytes);
    };
    context->needed = ZipDirectory::tailBytes;
    Answer tail = co_await request(context, "bytes=-" + QByteArray::number(ZipDirectory::tailBytes),
                                   ZipDirectory::tailBytes + slackPerRequest, keep);
    if (tail.whole)
        unavailable(u"the server does not answer byte ranges"_s);
    const qint64 total = context->total;
    if (tail.received.size() != 1 || tail.received[0].to != total)
        unavailable(u"the answer is not the end of the archive"_s);
    checkSize(total, destination, context->limits);
    qint64 heldFrom = tail.received[0].from;

    // The zip64 end record, then the directory, may lie before what came: read them in front.
    ZipDirectory::Located found = ZipDirectory::locate(held, total);
    for (int round = 0; round < 3; ++round) {
        qint64 from = found.needFrom >= 0 ? found.needFrom : found.location.offset;
        if (from >= heldFrom)
            break;
        QByteArray before;
        auto collect = [&before](qint64, QByteArrayView bytes) {
            if (before.size() + bytes.size() > ZipDirectory::maximumDirectoryBytes)
                unavailable(u"the directory outgrows its bound"_s);
            before.append(bytes);
        };
        context->needed += heldFrom - from;
        QList<Range> wanted{Range{from, heldFrom}};
        QByteArray header = rangeHeader(wanted);
        Answer more = co_await request(context, header, heldFrom - from + slackPerRequest, collect);
        if (more.whole || more.received.size() != 1 || more.received[0].from != from ||
            more.received[0].to != heldFrom)
            unavailable(u"the directory's range did not come"_s);
        held.prepend(before);
        heldFrom = from;
        found = ZipDirectory::locate(held, total);
    }
    if (found.needFrom >= 0 || found.location.offset < heldFrom)
        unavailable(u"end records out of reach"_s);
    ZipDirectory::Directory newer = ZipDirectory::parse(
        QByteArrayView(held).sliced(found.location.offset - heldFrom, found.location.size), found.location);

    ZipDirectory::Directory old;
    auto reading = inBackground([&old, kept] { old = ZipDirectory::readFile(kept); });
    co_await reading;
    Delta::Plan plan = Delta::plan(newer, old, heldFrom, options.coalesce);
    context->needed += plan.fetchBytes;
    context->progress();
    qCDebug(deltaLog) << "delta plan: fetch" << plan.fetchBytes << "copy" << plan.copyBytes << "of" << total;

    createDestination(destination, total);
    {
        QFile file(destination);
        if (!file.open(QIODevice::ReadWrite))
            unavailable(u"cannot open the destination"_s);
        writeAt(file, heldFrom, held);
    }
    held.clear();

    auto copying = inBackground([kept, destination, pieces = plan.pieces, stop = context->stop] {
        copyPieces(kept, {}, destination, pieces, false, stop, {});
    });
    co_await copying;
    if (context->wasCancelled())
        throw DownloadCancelled();

    QList<Range> queue;
    qsizetype next = 0;
    for (const Delta::Piece &piece : plan.pieces)
        if (piece.fetched())
            queue.append(Range{piece.at, piece.at + piece.length});
    QFile file(destination);
    if (!file.open(QIODevice::ReadWrite))
        unavailable(u"cannot open the destination"_s);
    auto store = [&file, total](qint64 at, QByteArrayView bytes) {
        if (at < 0 || at + bytes.size() > total)
            unavailable(u"a part lies outside the archive"_s);
        writeAt(file, at, bytes);
    };
    bool severalPerRequest = true;
    // One range per request from here on: few enough requests that their round trips do not
    // cost more than the bytes they save.
    auto oneRangePerRequest = [&](QList<Range> rest) {
        severalPerRequest = false;
        qint64 before = 0;
        for (const Range &range : rest)
            before += range.length();
        queue = mergeToAtMost(std::move(rest), options.singleRangeRequests);
        for (const Range &range : queue)
            context->needed += range.length();
        context->needed -= before;
        next = 0;
    };
    while (next < queue.size()) {
        QList<Range> batch;
        qint64 asked = 0, headerLength = 6;
        while (next < queue.size() &&
               (batch.isEmpty() || (severalPerRequest && batch.size() < options.rangesPerRequest &&
                                    headerLength + 40 <= options.rangeHeaderBytes))) {
            batch.append(queue[next++]);
            asked += batch.last().length();
            headerLength +=
                2 + QByteArray::number(batch.last().from).size() + QByteArray::number(batch.last().to).size();
        }
        Answer answer = co_await request(context, rangeHeader(batch),
                                         asked + slackPerRequest + slackPerRange * batch.size(), store);
        if (answer.whole) {
            // The same file, but no answer to several ranges: one range per request from now on.
            if (batch.size() == 1)
                unavailable(u"the server sent the whole archive for one range"_s);
            qCDebug(deltaLog) << "no multipart answers: one range per request";
            oneRangePerRequest(batch + queue.mid(next));
            continue;
        }
        QList<Range> left = missing(batch, answer.received);
        if (!left.isEmpty()) {
            if (batch.size() == 1)
                unavailable(u"the range asked for did not come"_s);
            qCDebug(deltaLog) << "fewer ranges than asked for: one range per request";
            oneRangePerRequest(left + queue.mid(next));
        }
    }
    if (!file.flush())
        unavailable(u"cannot write the destination"_s);
    file.close();

    auto checking = inBackground([destination, plan] { Delta::checkAssembled(destination, plan); });
    co_await checking;
    co_return Delta::Result{total, context->networkBytes, plan.copyBytes, context->requests,
                            !severalPerRequest};
}

// A local source: the same steps on the file, on a worker thread.
QCoro::Task<Delta::Result> fetchFromFolder(std::shared_ptr<Context> context, QString source, QString kept,
                                           QString destination, Delta::Options options) {
    std::shared_ptr<std::atomic_bool> cancelled = context->stop;
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    auto read = std::make_shared<std::atomic<qint64>>(0);
    auto needed = std::make_shared<std::atomic<qint64>>(0);
    std::function<void(qint64)> report = [target = receiver.get(), progress = context->callbacks.progress,
                                          read, needed](qint64 bytes) {
        qint64 now = *read += bytes;
        if (progress)
            QMetaObject::invokeMethod(
                target, [progress, now, needed] { progress(std::min<qint64>(now, *needed), *needed); },
                Qt::QueuedConnection);
    };
    Delta::Result result;
    Download::Limits limits = context->limits;
    auto work = [&result, source, kept, destination, options, cancelled, report, needed, limits] {
        QFile input;
        RegularFile::open(input, source);
        const qint64 total = input.size();
        checkSize(total, destination, limits);
        auto readAt = [&](qint64 at, qint64 length) {
            QByteArray bytes;
            if (!input.seek(at) || (bytes = input.read(length)).size() != length)
                unavailable(u"the source cannot be read"_s);
            report(length);
            return bytes;
        };
        qint64 heldFrom = std::max<qint64>(0, total - ZipDirectory::tailBytes);
        *needed = total - heldFrom;
        QByteArray held = readAt(heldFrom, total - heldFrom);
        ZipDirectory::Located found = ZipDirectory::locate(held, total);
        // The zip64 locator and record, then the directory, may lie before what was read.
        for (int round = 0; round < 3; ++round) {
            qint64 from = found.needFrom >= 0 ? found.needFrom : found.location.offset;
            if (from >= heldFrom)
                break;
            *needed += heldFrom - from;
            held.prepend(readAt(from, heldFrom - from));
            heldFrom = from;
            found = ZipDirectory::locate(held, total);
        }
        if (found.needFrom >= 0 || found.location.offset < heldFrom)
            unavailable(u"end records out of reach"_s);
        ZipDirectory::Directory newer = ZipDirectory::parse(
            QByteArrayView(held).sliced(found.location.offset - heldFrom, found.location.size),
            found.location);
        Delta::Plan plan = Delta::plan(newer, ZipDirectory::readFile(kept), heldFrom, options.coalesce);
        *needed += plan.fetchBytes;
        createDestination(destination, total);
        {
            QFile output(destination);
            if (!output.open(QIODevice::ReadWrite))
                unavailable(u"cannot open the destination"_s);
            writeAt(output, heldFrom, held);
        }
        copyPieces(kept, source, destination, plan.pieces, true, cancelled, report);
        Delta::checkAssembled(destination, plan);
        result = Delta::Result{total, 0, plan.copyBytes, 0, false};
    };
    auto running = inBackground(std::move(work));
    co_await running;
    result.networkBytes = *read;
    co_return result;
}
} // namespace

namespace Delta {

Plan plan(const ZipDirectory::Directory &newer, const ZipDirectory::Directory &kept, qint64 heldFrom,
          qint64 coalesce) {
    using ZipDirectory::Entry;
    Plan result;
    result.size = newer.location.archiveSize;
    result.heldFrom = heldFrom;
    QHash<QByteArray, const Entry *> byName;
    for (const Entry &entry : kept.entries)
        if (entry.dataOffset >= 0 && !byName.contains(entry.name))
            byName.insert(entry.name, &entry);
    QList<const Entry *> order;
    order.reserve(newer.entries.size());
    for (const Entry &entry : newer.entries)
        order.append(&entry);
    std::sort(order.begin(), order.end(),
              [](const Entry *a, const Entry *b) { return a->localOffset < b->localOffset; });

    struct Copy {
        qint64 at, length, from;
        const Entry *entry;
    };
    QList<Copy> copies;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const Entry &entry = *order[i];
        const Entry *old = byName.value(entry.name);
        if (!old || old->crc32 != entry.crc32 || old->compressedSize != entry.compressedSize ||
            old->size != entry.size || old->method != entry.method || entry.compressedSize == 0)
            continue;
        qint64 spanEnd = i + 1 < order.size() ? qint64(order[i + 1]->localOffset) : newer.location.offset;
        qint64 at = qint64(entry.localOffset) + (old->dataOffset - qint64(old->localOffset));
        qint64 length = qint64(entry.compressedSize);
        if (at + length > spanEnd || at >= heldFrom)
            continue;
        // The end of an entry that reaches into the archive's last bytes came with them.
        length = std::min(length, heldFrom - at);
        copies.append(Copy{at, length, old->dataOffset, &entry});
    }

    // A run of copies between two fetched ranges that is shorter than `coalesce` is fetched
    // with them: one range costs more than the bytes it saves.
    QList<bool> keep(copies.size(), true);
    for (qsizetype i = 0; i < copies.size();) {
        qsizetype j = i;
        qint64 run = copies[i].length;
        while (j + 1 < copies.size() && copies[j + 1].at == copies[j].at + copies[j].length)
            run += copies[++j].length;
        qint64 before = i == 0 ? copies[i].at : copies[i].at - (copies[i - 1].at + copies[i - 1].length);
        qint64 runEnd = copies[j].at + copies[j].length;
        qint64 after = (j + 1 < copies.size() ? copies[j + 1].at : heldFrom) - runEnd;
        if (before > 0 && after > 0 && run < coalesce)
            std::fill(keep.begin() + i, keep.begin() + j + 1, false);
        i = j + 1;
    }

    qint64 cursor = 0;
    auto fetchTo = [&](qint64 end) {
        if (end > cursor) {
            result.pieces.append(Piece{cursor, end - cursor, -1});
            result.fetchBytes += end - cursor;
        }
        cursor = std::max(cursor, end);
    };
    for (qsizetype i = 0; i < copies.size(); ++i) {
        if (!keep[i])
            continue;
        const Copy &copy = copies[i];
        fetchTo(copy.at);
        result.pieces.append(Piece{copy.at, copy.length, copy.from});
        result.copyBytes += copy.length;
        cursor = copy.at + copy.length;
        Entry placed = *copy.entry;
        placed.dataOffset = copy.at;
        result.copied.append(placed);
    }
    fetchTo(heldFrom);
    return result;
}

void checkAssembled(const QString &path, const Plan &plan) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        unavailable(u"cannot read the assembled archive"_s);
    for (const ZipDirectory::Entry &entry : plan.copied) {
        qint64 length = entry.dataOffset - qint64(entry.localOffset);
        QByteArray header;
        if (!file.seek(qint64(entry.localOffset)) || (header = file.read(length)).size() != length ||
            ZipDirectory::localHeaderLength(header, entry) != length)
            unavailable(
                u"local header of %1 differs from the kept archive's"_s.arg(QString::fromUtf8(entry.name)));
    }
}

QCoro::Task<Result> fetch(NetworkPool *network, QUrl source, QString keptArchive, QString destination,
                          Download::Limits limits, Download::Callbacks callbacks, Options options) {
    auto context = std::make_shared<Context>();
    context->network = network;
    context->source = source;
    context->limits = limits;
    context->callbacks = std::move(callbacks);
    if (context->callbacks.started)
        context->callbacks.started([weak = std::weak_ptr<Context>(context)] {
            if (auto alive = weak.lock()) {
                *alive->stop = true;
                if (alive->current)
                    alive->current->abort();
            }
        });
    try {
        if (source.isLocalFile()) {
            auto copying = fetchFromFolder(context, source.toLocalFile(), keptArchive, destination, options);
            co_return co_await copying;
        }
        auto fetching = fetchOverNetwork(context, keptArchive, destination, options);
        Result result = co_await fetching;
        qCInfo(deltaLog).nospace() << "delta of " << source.toDisplayString() << ": " << result.networkBytes
                                   << " bytes fetched in " << result.requests << " requests, "
                                   << result.copiedBytes << " copied";
        co_return result;
    } catch (const DownloadCancelled &) {
        QFile::remove(destination);
        throw;
    } catch (const DeltaUnavailable &error) {
        qCInfo(deltaLog) << "no delta for" << source.toDisplayString() << "-" << error.reason;
        QFile::remove(destination);
        throw;
    } catch (const ZipDirectory::Malformed &error) {
        qCInfo(deltaLog) << "no delta for" << source.toDisplayString() << "-" << error.reason;
        QFile::remove(destination);
        throw DeltaUnavailable(error.reason);
    } catch (const std::exception &error) {
        qCInfo(deltaLog) << "no delta for" << source.toDisplayString() << "-" << error.what();
        QFile::remove(destination);
        throw DeltaUnavailable(QString::fromUtf8(error.what()));
    }
}

QList<std::pair<qint64, qint64>> readByteranges(QByteArrayView body, const QByteArray &boundary, qint64 total,
                                                const std::function<void(qint64, QByteArrayView)> &write,
                                                qint64 piece) {
    MultipartReader reader(boundary, total, write);
    for (qint64 at = 0; at < body.size(); at += std::max<qint64>(piece, 1))
        reader.feed(body.sliced(at, std::min<qint64>(std::max<qint64>(piece, 1), body.size() - at)));
    if (!reader.finished())
        unavailable(u"multipart answer ended early"_s);
    QList<std::pair<qint64, qint64>> parts;
    for (const Range &range : reader.received())
        parts.append({range.from, range.to});
    return parts;
}

QCoro::Task<> toFile(NetworkPool *network, QUrl source, QString keptArchive, QString destination,
                     Download::Limits limits, Download::Callbacks callbacks) {
    bool partial = QFile::exists(Download::validatorPath(destination)) && QFileInfo(destination).size() > 0;
    if (!keptArchive.isEmpty() && QFileInfo(keptArchive).isFile() && !partial) {
        bool done = false;
        try {
            auto delta = fetch(network, source, keptArchive, destination, limits, callbacks);
            co_await delta;
            done = true;
        } catch (const DeltaUnavailable &) {
            // Logged by fetch; the whole archive follows.
        }
        if (done)
            co_return;
        Download::discard(destination);
    }
    auto whole = Download::toFile(network, source, destination, limits, callbacks);
    co_await whole;
}

} // namespace Delta
