/*
 * Turns wanted byte ranges into HTTP requests and the answers back into ranges of the file. Ranges
 * here are half-open while HTTP names the last byte itself, so header() subtracts 1 and
 * contentRange() adds it again. For a multipart answer, byterangesBoundary() gives the boundary
 * for a MultipartReader, whose feed() takes the body's chunks in order and steps through
 * delimiters, part headers and part bytes. Each part's Content-Range decides where its bytes are
 * written. missing() then tells what is still to be asked for, and the merge functions trade fewer
 * ranges for some extra bytes.
 */
#include "install/HttpRanges.h"

#include "catalog/NetworkPool.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace HttpRanges {

namespace {
[[noreturn]] void malformed(const QString &reason) {
    throw Malformed(reason);
}

// The most bytes of a part's headers, and of text after the closing delimiter.
constexpr qint64 partHeaderBytes = 8 * 1024;
constexpr qint64 epilogueBytes = 1024;

// A number of at most 18 digits and nothing else; -1 otherwise.
qint64 number(QByteArrayView digits) {
    // Eighteen digits stay below the largest qint64 (about 9.2e18), so neither the conversion nor
    // the last + 1 in contentRange() can overflow. A sign or a space makes the text no number.
    if (digits.isEmpty() || digits.size() > 18)
        return -1;
    for (char c : digits)
        if (c < '0' || c > '9')
            return -1;
    return digits.toLongLong();
}
} // namespace

QByteArray header(const QList<Range> &ranges) {
    QByteArray text = "bytes=";
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        if (i > 0)
            text += ',';
        text += QByteArray::number(ranges[i].from) + '-';
        if (ranges[i].to >= 0)
            text += QByteArray::number(ranges[i].to - 1);
    }
    return text;
}

QByteArray suffix(qint64 bytes) {
    return "bytes=-" + QByteArray::number(bytes);
}

std::optional<ContentRange> contentRange(QByteArrayView header) {
    QByteArrayView text = header.trimmed();
    if (!text.startsWith("bytes "))
        return std::nullopt;
    text = text.sliced(6);
    qsizetype dash = text.indexOf('-'), slash = text.indexOf('/');
    if (dash <= 0 || slash <= dash + 1 || slash + 1 >= text.size())
        return std::nullopt;
    qint64 first = number(text.first(dash)), last = number(text.sliced(dash + 1, slash - dash - 1));
    QByteArrayView totalText = text.sliced(slash + 1);
    qint64 total = totalText == "*" ? -1 : number(totalText);
    // A total of -1 can mean "*" or bad digits, so the text itself is asked again. Offsets count
    // from 0, so a total equal to `last` is too small: the last byte of 1000 is 999.
    if (first < 0 || last < first || (totalText != "*" && (total < 0 || total <= last)))
        return std::nullopt;
    return ContentRange{Range{first, last + 1}, total};
}

std::optional<QByteArray> byterangesBoundary(QByteArrayView contentType) {
    QList<QByteArray> fields = contentType.toByteArray().split(';');
    if (fields.first().trimmed().toLower() != "multipart/byteranges")
        return std::nullopt;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        QByteArray field = fields[i].trimmed();
        if (!field.toLower().startsWith("boundary="))
            continue;
        // Cut from the field as it was sent, not from the lower-case copy, because a boundary is
        // case-sensitive.
        QByteArray value = field.mid(9);
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        if (value.isEmpty() || value.size() > 70)
            malformed(u"multipart boundary out of bounds"_s);
        return value;
    }
    malformed(u"multipart answer without a boundary"_s);
}

MultipartReader::MultipartReader(QByteArray boundary, qint64 total,
                                 std::function<void(qint64, QByteArrayView)> write)
    : delimiter("--" + boundary), total(total), write(std::move(write)) {}

// A chunk may end anywhere: an incomplete delimiter, line end or header block waits in `pending`
// and is put before the next chunk. Part bytes are passed on at once as views into the chunk or
// into `joined`, so `write` must use or copy them before it returns.
void MultipartReader::feed(QByteArrayView chunk) {
    QByteArray joined;
    QByteArrayView data = chunk;
    if (!pending.isEmpty()) {
        // `data` looks into `joined` and not into `pending`, because the states below assign
        // `pending` while `data` is still in use.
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
            // Checked in the same pass, so that a part ending exactly with the chunk is recorded.
            // A part cut short is absent from received(), although its first bytes were already
            // written.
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
                malformed(u"multipart delimiter not followed by a line end"_s);
            }
            data = data.sliced(2);
            break;
        case State::headers: {
            qsizetype end = data.indexOf("\r\n\r\n");
            if (end < 0) {
                if (data.size() > partHeaderBytes)
                    malformed(u"multipart part headers too long"_s);
                pending = data.toByteArray();
                return;
            }
            // One large chunk can bring overlong headers together with their end, so the bound is
            // checked here as well as while waiting.
            if (end > partHeaderBytes)
                malformed(u"multipart part headers too long"_s);
            startPart(data.first(end));
            data = data.sliced(end + 4);
            break;
        }
        case State::done:
            epilogue += data.size();
            if (epilogue > epilogueBytes)
                malformed(u"text after the closing multipart delimiter"_s);
            return;
        }
    }
}

// Takes `expected` off the front of data; false (with the start kept) while too little came.
bool MultipartReader::consume(QByteArrayView &data, const QByteArray &expected) {
    // Compares as much as has arrived, so a wrong byte fails at once. If 4 bytes of a 12-byte
    // delimiter match, those 4 are kept and the caller waits for more.
    qsizetype have = std::min<qsizetype>(data.size(), expected.size());
    if (data.first(have) != QByteArrayView(expected).first(have))
        malformed(u"multipart delimiter expected"_s);
    if (have < expected.size()) {
        pending = data.toByteArray();
        return false;
    }
    data = data.sliced(expected.size());
    return true;
}

void MultipartReader::startPart(QByteArrayView headers) {
    std::optional<ContentRange> range;
    for (QByteArrayView line : QByteArray(headers.toByteArray()).split('\n')) {
        QByteArrayView text = line.trimmed();
        qsizetype colon = text.indexOf(':');
        if (colon <= 0)
            continue;
        if (text.first(colon).trimmed().toByteArray().toLower() == "content-range") {
            if (range)
                malformed(u"multipart part with two ranges"_s);
            range = contentRange(text.sliced(colon + 1));
            if (!range)
                malformed(u"multipart part with a bad range"_s);
        }
    }
    if (!range)
        malformed(u"multipart part without a range"_s);
    if (range->total != total)
        malformed(u"multipart part of another size"_s);
    // contentRange() lets no empty range through, so `left` is at least 1 when the body state
    // begins.
    partStart = at = range->part.from;
    left = range->part.length();
    state = State::body;
}

// Moves the start of each wanted range past the pieces at hand: [0, 100) with [20, 30) and [50,
// 60) leaves [0, 20), [30, 50) and [60, 100). Sorting lets one forward pass do this, even when
// pieces overlap. Wanted ranges must be closed; an open one (to < 0) yields nothing.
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

QList<Range> mergeToAtMost(QList<Range> ranges, qsizetype count) {
    // With a count of 0 the index below would be n - 1, one past the end of the n - 1 gaps.
    count = std::max<qsizetype>(count, 1);
    if (ranges.size() <= count)
        return ranges;
    QList<qint64> gaps;
    for (qsizetype i = 1; i < ranges.size(); ++i)
        gaps.append(ranges[i].from - ranges[i - 1].to);
    // Merging every gap up to the (n - count)th smallest leaves at most `count` ranges.
    std::nth_element(gaps.begin(), gaps.begin() + (ranges.size() - count - 1), gaps.end());
    // For [0, 10), [15, 20), [100, 110), [130, 140) and a count of 2, the gaps are 5, 80 and 20;
    // index 1 picks 20, which leaves [0, 20) and [100, 140). Equal gaps merge together, so fewer
    // than `count` may remain.
    return mergeGaps(ranges, gaps[ranges.size() - count - 1]);
}

QList<Range> mergeGaps(const QList<Range> &ranges, qint64 gap) {
    QList<Range> merged;
    for (const Range &range : ranges) {
        // Overlapping neighbours have a negative distance and merge too; max() keeps the farther
        // end when one range lies inside the other.
        if (!merged.isEmpty() && range.from - merged.last().to <= gap)
            merged.last().to = std::max(merged.last().to, range.to);
        else
            merged.append(range);
    }
    return merged;
}

qint64 totalLength(const QList<Range> &ranges) {
    qint64 sum = 0;
    for (const Range &range : ranges)
        sum += range.length();
    return sum;
}

QNetworkReply *send(NetworkPool *network, const QUrl &url, const QByteArray &range, const QByteArray &ifRange,
                    const QByteArray &verb) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept-Encoding", "identity");
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    // If-Range needs a Range beside it: when the validator no longer matches, the server ignores
    // the range and sends the whole file.
    if (!range.isEmpty() && !ifRange.isEmpty())
        request.setRawHeader("If-Range", ifRange);
    // A HEAD goes as itself: the library knows that its answer has no body.
    QNetworkReply *reply =
        verb == "HEAD" ? network->next()->head(request) : network->next()->sendCustomRequest(request, verb);
    // With the buffer full, the library stops taking data from the connection, so the caller must
    // keep reading for the transfer to go on.
    reply->setReadBufferSize(qint64(1) << 20);
    return reply;
}

} // namespace HttpRanges
