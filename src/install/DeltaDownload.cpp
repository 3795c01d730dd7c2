#include "install/DeltaDownload.h"

#include "catalog/Fetcher.h"
#include "install/HttpRanges.h"
#include "platform/AtomicFile.h"
#include "platform/Background.h"
#include "platform/NetworkErrors.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;
using HttpRanges::Range;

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
// The most of the new archive's end that is held in memory (its end records and central
// directory): enough for a directory of 200,000 entries with names of 100 bytes. A larger one,
// whatever the server claims, ends the delta before it is asked for.
constexpr qint64 heldBound = qint64(32) << 20;
// The plan is written down again after this many new bytes, so that a killed process loses
// little of a long request.
constexpr qint64 saveEvery = qint64(1) << 20;

// Shared by the requests of one delta and the abort handed to the caller.
struct Context {
    NetworkPool *network = nullptr;
    QUrl source;
    Download::Limits limits;
    Download::Callbacks callbacks;
    QByteArray validator;
    qint64 total = -1;
    // Body bytes over the network for this archive, over all attempts of the delta.
    qint64 networkBytes = 0;
    // What the whole delta will have brought when done; progress is shown once it is known.
    qint64 needed = 0;
    double shown = 0;
    int requests = 0;
    // Set by the abort handed to the caller; read by the copies on a worker thread too.
    std::shared_ptr<std::atomic_bool> stop = std::make_shared<std::atomic_bool>(false);
    // Turns null when the reply is deleted, so an abort that comes late does not reach a dead
    // object.
    QPointer<QNetworkReply> current;

    bool wasCancelled() const { return *stop || (callbacks.wasCancelled && callbacks.wasCancelled()); }
    // Never backwards: when the rest grew (a server that answers fewer ranges than asked), the
    // share shown stays until the bytes catch up.
    void progress() {
        if (!callbacks.progress || needed <= 0)
            return;
        qint64 done = std::min(networkBytes, needed);
        double share = double(done) / double(needed);
        if (share < shown)
            done = qint64(shown * double(needed));
        shown = std::max(shown, share);
        callbacks.progress(done, needed);
    }
};

struct Answer {
    QList<Range> received;
    bool whole = false; // a 200: the server sent the whole file instead of ranges
};

// One request for `rangeText`; every byte of the answer's parts goes to `write` at its offset.
// `allowance` bounds the body. The first answer (validator empty) sets the validator and total.
// A dropped, stalled or crawling connection throws DownloadInterrupted; anything else that keeps
// the answer from being used, DeltaUnavailable.
QCoro::Task<Answer> request(std::shared_ptr<Context> context, QByteArray rangeText, qint64 allowance,
                            std::function<void(qint64, QByteArrayView)> write) {
    // Cancelled between two requests (during the copy, say): no further one.
    if (context->wasCancelled())
        throw DownloadCancelled();
    ReplyPointer reply(HttpRanges::send(context->network, context->source, rangeText, context->validator));
    context->current = reply.get();
    ++context->requests;

    QString failure;
    Answer answer;
    std::optional<HttpRanges::MultipartReader> multipart;
    bool single = false;
    qint64 singleAt = 0, singleStart = 0, singleEnd = 0, body = 0;
    bool flowed = false, tooSlow = false, resent = false;
    int sendings = 0;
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
        try {
            if (auto boundary = HttpRanges::byterangesBoundary(raw->rawHeader("Content-Type"))) {
                if (context->total < 0)
                    return fail(u"multipart answer to the first request"_s);
                multipart.emplace(*boundary, context->total, write);
                return;
            }
        } catch (const HttpRanges::Malformed &error) {
            return fail(error.reason);
        }
        auto range = HttpRanges::contentRange(raw->rawHeader("Content-Range"));
        if (!range || range->total < 0)
            return fail(u"206 without a usable Content-Range"_s);
        if (context->total < 0)
            context->total = range->total;
        else if (range->total != context->total)
            return fail(u"the archive's size changed"_s);
        QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != range->part.length())
            return fail(u"Content-Length disagrees with Content-Range"_s);
        single = true;
        singleStart = singleAt = range->part.from;
        singleEnd = range->part.to;
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, raw = reply.get()] {
        QByteArray chunk = raw->readAll();
        // Every byte that came counts, wanted or not: the notice says what the delta cost.
        context->networkBytes += chunk.size();
        if (errorStatus) {
            // An error page larger than any a server writes is not waited for.
            dropped += chunk.size();
            if (dropped > slackPerRequest) {
                errorStatus = false;
                raw->abort();
            }
            return;
        }
        if (resent || !failure.isEmpty() || answer.whole || (!single && !multipart))
            return;
        body += chunk.size();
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
        } catch (const HttpRanges::Malformed &error) {
            return fail(error.reason);
        } catch (const DeltaUnavailable &error) {
            return fail(error.reason);
        }
        context->progress();
    });
    // The library may send the request again by itself after a dropped connection, and the new
    // answer's bytes would follow the old ones in the same reply: what came stays, the rest is
    // left to the next attempt.
    QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), [&, raw = reply.get()] {
        if (++sendings > 1 && !resent) {
            resent = true;
            raw->abort();
        }
    });
    qint64 windowStart = 0;
    QObject::connect(&speed, &QTimer::timeout, reply.get(), [&, raw = reply.get()] {
        const Download::Limits &limits = context->limits;
        if (body - windowStart < limits.minimumBytesPerSecond * limits.speedWindow.count() / 1000) {
            tooSlow = true;
            raw->abort();
        }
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
    if (tooSlow)
        throw DownloadInterrupted(tooSlowText(reply->url()));
    if (resent)
        throw DownloadInterrupted(describeNetworkError(QNetworkReply::RemoteHostClosedError, reply->url()));
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw DownloadInterrupted(
            namingServer(u"Zeitüberschreitung: Der Server hat keine Daten mehr gesendet."_s, reply->url()),
            body > 0);
    if (reply->error() != QNetworkReply::NoError)
        throw DownloadInterrupted(describeNetworkError(*reply));
    if (multipart) {
        if (!multipart->finished())
            throw DownloadInterrupted(
                describeNetworkError(QNetworkReply::RemoteHostClosedError, reply->url()));
        answer.received = multipart->received();
    } else if (single) {
        if (singleAt != singleEnd)
            throw DownloadInterrupted(
                describeNetworkError(QNetworkReply::RemoteHostClosedError, reply->url()));
        answer.received.append(Range{singleStart, singleEnd});
    } else {
        unavailable(u"no answer"_s);
    }
    co_return answer;
}

// How the server answers ranges, asked with a HEAD for two of them: several in one multipart
// answer, one per request, or none at all. A server that answers no ranges then costs no body.
enum class Ranges { several, single, none };

QCoro::Task<Ranges> probe(std::shared_ptr<Context> context) {
    ReplyPointer reply(HttpRanges::send(context->network, context->source, "bytes=0-0,2-2", {}, "HEAD"));
    context->current = reply.get();
    co_await waitForReply(reply.get(), context->limits.idleTimeout);
    context->current = nullptr;
    if (context->wasCancelled())
        throw DownloadCancelled();
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 206)
        co_return reply->rawHeader("Content-Type").trimmed().toLower().startsWith("multipart/byteranges")
            ? Ranges::several
            : Ranges::single;
    if (status == 200)
        co_return reply->rawHeader("Accept-Ranges").toLower().contains("bytes") ? Ranges::single
                                                                                : Ranges::none;
    // No answer to HEAD (a server may refuse it): the requests themselves tell.
    co_return Ranges::several;
}

// Creates the destination (0600, replacing what was there) at the archive's full size.
void createDestination(const QString &path, qint64 size) {
    // NewOnly fails if the path exists, so the old file must go first. The permissions are set as
    // the file is created.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        unavailable(u"cannot create the destination"_s);
    // At full size the file can take its pieces at their offsets in whatever order they arrive.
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
        // In the network case the fetched pieces are left as gaps, which the range requests fill
        // later.
        if (piece.fetched() && !fromSource)
            continue;
        QFile &input = piece.fetched() ? newer : old;
        // A fetched piece has the same offset in source and destination, while a copied one comes
        // from a different place in the kept archive.
        qint64 from = piece.fetched() ? piece.at : piece.from;
        if (!input.seek(from) || !output.seek(piece.at))
            unavailable(u"cannot seek"_s);
        for (qint64 done = 0; done < piece.length;) {
            if (*cancelled)
                throw DownloadCancelled();
            qint64 want = std::min<qint64>(buffer.size(), piece.length - done);
            // A short read means that the input is smaller than the plan assumed, so it is a
            // failure and not the end of the loop.
            if (input.read(buffer.data(), want) != want)
                unavailable(u"a piece cannot be read"_s);
            if (output.write(buffer.constData(), want) != want)
                unavailable(u"cannot write the destination"_s);
            done += want;
            // The callback is reached for pieces from the source alone, which is why the network
            // path can pass an empty function.
            if (piece.fetched())
                sourceBytes(want);
        }
    }
    if (!output.flush())
        unavailable(u"cannot write the destination"_s);
}

// The archive's size within the bounds of a download, and room for it on the destination's disk.
void checkSize(qint64 total, const QString &destination, const Download::Limits &limits) {
    // A negative `expectedAtMost` means that no expected size is given.
    if (total > limits.maximumBytes || (limits.expectedAtMost >= 0 && total > limits.expectedAtMost))
        unavailable(u"archive larger than its bounds"_s);
    // The folder is asked about because the destination itself need not exist yet.
    QStorageInfo storage(QFileInfo(destination).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() >= 0 &&
        storage.bytesAvailable() - limits.freeSpaceReserve < total)
        unavailable(u"not enough free space"_s);
}

// What a delta leaves beside its destination while it runs, so that the next attempt (after a
// kill, a dropped connection, a cancel) fetches only the ranges still missing: the destination
// holds the copied pieces and the end of the archive, and every byte that arrived before the
// plan was last written.
struct State {
    QString source;
    QByteArray validator;
    qint64 total = 0;
    qint64 heldFrom = 0;
    qint64 networkBytes = 0;
    // The kept archive it was assembled from, as it was then.
    qint64 keptSize = 0;
    qint64 keptModified = 0;
    bool wholeRecords = false; // how the plan copied (see Delta::plan)
    bool several = true;       // several ranges per request
    QList<Range> left;
};

// Written whole or not at all; a failure only costs the resume.
void saveState(const QString &destination, const State &state) {
    QJsonArray left;
    for (const Range &range : state.left)
        left.append(QJsonArray{double(range.from), double(range.to)});
    QJsonObject object{{u"source"_s, state.source},
                       {u"validator"_s, QString::fromLatin1(state.validator)},
                       {u"total"_s, double(state.total)},
                       {u"heldFrom"_s, double(state.heldFrom)},
                       {u"networkBytes"_s, double(state.networkBytes)},
                       {u"keptSize"_s, double(state.keptSize)},
                       {u"keptModified"_s, double(state.keptModified)},
                       {u"wholeRecords"_s, state.wholeRecords},
                       {u"several"_s, state.several},
                       {u"left"_s, left}};
    if (AtomicFile::write(Download::deltaStatePath(destination),
                          QJsonDocument(object).toJson(QJsonDocument::Compact),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCInfo(deltaLog) << "cannot write the plan of a delta beside" << destination;
}

// The state of an earlier attempt at the same archive from the same kept archive, when the
// destination still is what it describes.
std::optional<State> loadState(const QString &destination, const QUrl &source, const QString &kept) {
    QString path = Download::deltaStatePath(destination);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QByteArray text;
    try {
        QFile file;
        RegularFile::open(file, path);
        text = file.read(qint64(8) << 20);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    QJsonObject object = QJsonDocument::fromJson(text).object();
    State state;
    state.source = object.value(u"source"_s).toString();
    state.validator = object.value(u"validator"_s).toString().toLatin1();
    state.total = qint64(object.value(u"total"_s).toDouble());
    state.heldFrom = qint64(object.value(u"heldFrom"_s).toDouble());
    state.networkBytes = qint64(object.value(u"networkBytes"_s).toDouble());
    state.keptSize = qint64(object.value(u"keptSize"_s).toDouble());
    state.keptModified = qint64(object.value(u"keptModified"_s).toDouble());
    state.wholeRecords = object.value(u"wholeRecords"_s).toBool();
    state.several = object.value(u"several"_s).toBool(true);
    QFileInfo keptInfo(kept), destinationInfo(destination);
    bool fits = state.source == source.toString() && !state.validator.isEmpty() && state.total > 0 &&
                state.heldFrom > 0 && state.heldFrom <= state.total && state.networkBytes >= 0 &&
                keptInfo.size() == state.keptSize &&
                keptInfo.lastModified().toMSecsSinceEpoch() == state.keptModified &&
                destinationInfo.isFile() && !destinationInfo.isSymLink() &&
                destinationInfo.size() == state.total;
    qint64 end = 0;
    for (const QJsonValue &value : object.value(u"left"_s).toArray()) {
        QJsonArray pair = value.toArray();
        Range range{qint64(pair.at(0).toDouble(-1)), qint64(pair.at(1).toDouble(-1))};
        fits = fits && pair.size() == 2 && range.from >= end && range.to > range.from &&
               range.to <= state.heldFrom;
        end = range.to;
        state.left.append(range);
    }
    if (!fits)
        return std::nullopt;
    return state;
}

// The ranges to ask for one at a time: merged where the gap between two costs less than another
// request, then across the smallest gaps until the fixed number of requests is met.
QList<Range> singleRanges(const QList<Range> &ranges, const Delta::Options &options) {
    return HttpRanges::mergeToAtMost(HttpRanges::mergeGaps(ranges, options.requestBytes),
                                     options.singleRangeRequests);
}

// What the delta costs in all, with what it brought already: the bytes of the ranges and, with
// several per request, the headers of each part.
qint64 costOf(const Context &context, const State &state) {
    return context.networkBytes + HttpRanges::totalLength(state.left) +
           (state.several ? slackPerRange * state.left.size() : 0);
}

void checkPrice(const Context &context, const State &state, const Delta::Options &options) {
    qint64 cost = costOf(context, state);
    if (double(cost) > options.wholeShare * double(state.total))
        unavailable(u"the delta would cost %1 of %2 bytes"_s.arg(cost).arg(state.total));
}

// Fetches the end of the archive, plans, prices the plan and assembles what the kept archive
// holds; the destination and its state are then ready for the ranges.
QCoro::Task<State> prepare(std::shared_ptr<Context> context, QString kept, QString destination,
                           Delta::Options options) {
    Ranges ranges = co_await probe(context);
    if (ranges == Ranges::none)
        unavailable(u"the server answers no byte ranges"_s);

    // The end of the archive: its end records and, mostly, the central directory.
    QByteArray held;
    auto keep = [&held](qint64, QByteArrayView bytes) {
        if (held.size() + bytes.size() > ZipDirectory::tailBytes)
            unavailable(u"the end of the archive outgrows its bound"_s);
        held.append(bytes);
    };
    Answer tail = co_await request(context, HttpRanges::suffix(ZipDirectory::tailBytes),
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
        // Bounded before it is asked for, whatever the end records claim: the delta holds no
        // more than this of the archive, and a directory this large leaves little to save.
        if (total - from > heldBound || double(total - from) > options.wholeShare * double(total))
            unavailable(u"the directory is too large for a delta"_s);
        QByteArray joined(total - from, Qt::Uninitialized);
        qint64 filled = 0;
        auto collect = [&joined, &filled, from](qint64 at, QByteArrayView bytes) {
            if (at != from + filled || filled + bytes.size() > joined.size())
                unavailable(u"the directory's range did not come"_s);
            std::copy(bytes.begin(), bytes.end(), joined.data() + filled);
            filled += bytes.size();
        };
        // Named: this compiler mishandles an initializer list that lives across an await.
        QList<Range> wanted{Range{from, heldFrom}};
        QByteArray header = HttpRanges::header(wanted);
        Answer more = co_await request(context, header, heldFrom - from + slackPerRequest, collect);
        if (more.whole || more.received.size() != 1 || more.received[0].from != from ||
            more.received[0].to != heldFrom)
            unavailable(u"the directory's range did not come"_s);
        std::copy(held.begin(), held.end(), joined.data() + filled);
        held = std::move(joined);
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
    State state;
    state.source = context->source.toString();
    state.validator = context->validator;
    state.total = total;
    state.heldFrom = heldFrom;
    QFileInfo keptInfo(kept);
    state.keptSize = keptInfo.size();
    state.keptModified = keptInfo.lastModified().toMSecsSinceEpoch();
    state.several = ranges == Ranges::several;
    state.wholeRecords = !state.several;
    Delta::Plan plan = Delta::plan(newer, old, heldFrom, options.coalesce, state.wholeRecords);
    for (const Delta::Piece &piece : plan.pieces)
        if (piece.fetched())
            state.left.append(Range{piece.at, piece.at + piece.length});
    if (!state.several)
        state.left = singleRanges(state.left, options);
    qCDebug(deltaLog) << "delta plan: fetch" << HttpRanges::totalLength(state.left) << "in"
                      << state.left.size() << "ranges, copy" << plan.copyBytes << "of" << total;
    checkPrice(*context, state, options);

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
    state.networkBytes = context->networkBytes;
    saveState(destination, state);
    co_return state;
}

QCoro::Task<Delta::Result> fetchOverNetwork(std::shared_ptr<Context> context, QString kept,
                                            QString destination, Delta::Options options) {
    State state;
    std::optional<State> earlier = loadState(destination, context->source, kept);
    if (earlier) {
        state = *earlier;
        context->validator = state.validator;
        context->total = state.total;
        context->networkBytes = state.networkBytes;
        qCDebug(deltaLog) << "delta resumed:" << HttpRanges::totalLength(state.left) << "bytes left";
    } else {
        QFile::remove(Download::deltaStatePath(destination));
        try {
            auto preparing = prepare(context, kept, destination, options);
            state = co_await preparing;
        } catch (const DownloadInterrupted &interrupted) {
            // Nothing is kept yet: the whole download follows.
            unavailable(interrupted.description);
        }
    }

    QFile file(destination);
    if (!file.open(QIODevice::ReadWrite))
        unavailable(u"cannot open the destination"_s);
    // What arrived since the state was last written, and how much.
    QList<Range> arrived;
    qint64 unsaved = 0;
    auto commit = [&] {
        if (!file.flush())
            unavailable(u"cannot write the destination"_s);
        state.left = HttpRanges::missing(state.left, arrived);
        arrived.clear();
        state.networkBytes = context->networkBytes;
        saveState(destination, state);
        unsaved = 0;
    };
    auto store = [&](qint64 at, QByteArrayView bytes) {
        if (at < 0 || at + bytes.size() > state.total)
            unavailable(u"a part lies outside the archive"_s);
        writeAt(file, at, bytes);
        if (!arrived.isEmpty() && arrived.last().to == at)
            arrived.last().to += bytes.size();
        else
            arrived.append(Range{at, at + bytes.size()});
        unsaved += bytes.size();
        if (unsaved >= saveEvery)
            commit();
    };
    // From here on one range per request: merged again and priced again.
    auto oneRangePerRequest = [&] {
        state.several = false;
        state.left = singleRanges(state.left, options);
        checkPrice(*context, state, options);
        context->needed = costOf(*context, state);
    };
    context->needed = costOf(*context, state);
    context->progress();
    try {
        while (!state.left.isEmpty()) {
            QList<Range> batch;
            qint64 asked = 0, headerLength = 6;
            for (const Range &range : std::as_const(state.left)) {
                if (!batch.isEmpty() && (!state.several || batch.size() >= options.rangesPerRequest ||
                                         headerLength + 40 > options.rangeHeaderBytes))
                    break;
                batch.append(range);
                asked += range.length();
                headerLength +=
                    2 + QByteArray::number(range.from).size() + QByteArray::number(range.to).size();
            }
            Answer answer = co_await request(context, HttpRanges::header(batch),
                                             asked + slackPerRequest + slackPerRange * batch.size(), store);
            commit();
            if (answer.whole || !HttpRanges::missing(batch, answer.received).isEmpty()) {
                // The same file, but no answer to several ranges (or fewer than asked for).
                if (batch.size() == 1)
                    unavailable(u"the range asked for did not come"_s);
                qCDebug(deltaLog) << "no answer to several ranges: one range per request";
                oneRangePerRequest();
            }
        }
    } catch (const DownloadInterrupted &) {
        commit();
        throw;
    } catch (const DownloadCancelled &) {
        commit();
        throw;
    }
    file.close();
    // Done: what was estimated for part headers no longer counts.
    context->needed = context->networkBytes;
    context->progress();

    // Every local header read back, and the copied entries' checked against the plan (made again
    // from the assembled archive, so that a resumed delta checks the same).
    qint64 copied = 0;
    auto checking = inBackground([destination, kept, &state, &options, &copied] {
        Delta::Plan plan = Delta::plan(ZipDirectory::readFile(destination), ZipDirectory::readFile(kept),
                                       state.heldFrom, options.coalesce, state.wholeRecords);
        Delta::checkAssembled(destination, plan);
        copied = plan.copyBytes;
    });
    co_await checking;
    QFile::remove(Download::deltaStatePath(destination));
    co_return Delta::Result{state.total,       context->networkBytes, copied,
                            context->requests, !state.several,        earlier.has_value()};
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
            if (total - from > heldBound)
                unavailable(u"the directory is too large for a delta"_s);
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
    // Reports still queued for the receiver go with it: the last one is handed on here.
    if (context->callbacks.progress && *needed > 0)
        context->callbacks.progress(std::min<qint64>(*read, *needed), *needed);
    co_return result;
}
} // namespace

namespace Delta {

Plan plan(const ZipDirectory::Directory &newer, const ZipDirectory::Directory &kept, qint64 heldFrom,
          qint64 coalesce, bool wholeRecords) {
    using ZipDirectory::Entry;
    Plan result;
    result.size = newer.location.archiveSize;
    result.heldFrom = heldFrom;
    QHash<QByteArray, const Entry *> byName;
    for (const Entry &entry : kept.entries)
        if (entry.dataOffset >= 0 && !byName.contains(entry.name))
            byName.insert(entry.name, &entry);
    // Where each kept entry's record (local header, data, data descriptor) ends.
    QHash<const Entry *, qint64> keptEnds;
    if (wholeRecords) {
        QList<const Entry *> keptOrder;
        for (const Entry &entry : kept.entries)
            keptOrder.append(&entry);
        std::sort(keptOrder.begin(), keptOrder.end(),
                  [](const Entry *a, const Entry *b) { return a->localOffset < b->localOffset; });
        for (qsizetype i = 0; i < keptOrder.size(); ++i)
            keptEnds.insert(keptOrder[i], i + 1 < keptOrder.size() ? qint64(keptOrder[i + 1]->localOffset)
                                                                   : kept.location.offset);
    }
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
        qint64 headerLength = old->dataOffset - qint64(old->localOffset);
        qint64 at = qint64(entry.localOffset) + headerLength;
        qint64 length = qint64(entry.compressedSize), from = old->dataOffset;
        // The whole record when its central fields and its length are the kept one's: a server that
        // answers one range per request then need not be asked for every local header.
        qint64 span = spanEnd - qint64(entry.localOffset);
        if (wholeRecords && old->modified == entry.modified && old->flags == entry.flags &&
            keptEnds.value(old) - qint64(old->localOffset) == span && span >= headerLength + length) {
            at = qint64(entry.localOffset);
            length = span;
            from = qint64(old->localOffset);
        }
        if (at + length > spanEnd || at >= heldFrom)
            continue;
        // The end of an entry that reaches into the archive's last bytes came with them.
        length = std::min(length, heldFrom - at);
        copies.append(Copy{at, length, from, &entry});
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
        placed.dataOffset = qint64(placed.localOffset) + (byName.value(placed.name)->dataOffset -
                                                          qint64(byName.value(placed.name)->localOffset));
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
        // This is the header length that plan() assumed. The header itself came from the new
        // archive, so if its real length differs, the copied data lies at the wrong offset and the
        // archive is rejected.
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
    // What an interrupted or cancelled delta leaves: its destination with its state, when that was
    // written; else nothing.
    auto leaveResumable = [destination] {
        if (!QFile::exists(Download::deltaStatePath(destination)))
            QFile::remove(destination);
    };
    auto giveUp = [source, destination](const QString &reason) {
        qCInfo(deltaLog) << "no delta for" << source.toDisplayString() << "-" << reason;
        Download::discard(destination);
    };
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
        leaveResumable();
        throw;
    } catch (const DownloadInterrupted &) {
        leaveResumable();
        throw;
    } catch (const DeltaUnavailable &error) {
        giveUp(error.reason);
        throw;
    } catch (const ZipDirectory::Malformed &error) {
        giveUp(error.reason);
        throw DeltaUnavailable(error.reason);
    } catch (const std::exception &error) {
        giveUp(QString::fromUtf8(error.what()));
        throw DeltaUnavailable(QString::fromUtf8(error.what()));
    }
}

} // namespace Delta
