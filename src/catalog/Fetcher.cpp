#include "catalog/Fetcher.h"

#include "platform/Errors.h"
#include "platform/NetworkErrors.h"
#include "platform/RegularFile.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
[[noreturn]] void tooLarge() {
    throw ToolboxError(u"Die Antwort ist zu groß."_s);
}
} // namespace

QByteArray readLocalFile(const QString &path, qint64 maximumBytes) {
    // Only a regular file, opened without blocking: a FIFO or a device in a mirror folder that
    // others can write would otherwise stall the refresh for ever.
    QFile file;
    RegularFile::open(file, path);
    const qint64 size = file.size();
    if (size > maximumBytes)
        tooLarge();
    // Read for its size and a byte more, not for the bound: a buffer as large as the bound would
    // be taken for every small feed. A file that grew meanwhile is read on up to the bound.
    QByteArray bytes = file.read(size + 1);
    if (bytes.size() > size && file.error() == QFileDevice::NoError)
        bytes += file.read(maximumBytes + 1 - bytes.size());
    if (file.error() != QFileDevice::NoError)
        throw PlatformError(describeFileError(path, errno));
    if (bytes.size() > maximumBytes)
        tooLarge();
    return bytes;
}

QByteArray Fetcher::Answer::header(const QByteArray &name) const {
    // The first match wins when a header occurs more than once.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void Fetcher::check(const Answer &answer) {
    // Status 0 stands for an answer without an HTTP status and passes.
    if (answer.status != 0 && (answer.status < 200 || answer.status > 299))
        throw ToolboxError(u"Server antwortet mit HTTP "_s + QString::number(answer.status) + u"."_s);
}

QByteArray Fetcher::usableValidator(const QByteArray &value) {
    QByteArray trimmed = value.trimmed();
    if (trimmed.size() > 512)
        return {};
    for (char c : trimmed)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return {};
    return trimmed;
}

QDateTime Fetcher::httpDate(const QByteArray &value) {
    // Qt's own parser of HTTP dates, reached through a header it knows; QDateTime's RFC 2822
    // parser refuses the zone name "GMT" that HTTP dates end with.
    QNetworkRequest parser;
    parser.setRawHeader("Last-Modified", value);
    return parser.header(QNetworkRequest::LastModifiedHeader).toDateTime();
}

QCoro::Task<> waitForReply(QNetworkReply *reply, std::chrono::milliseconds idleTimeout) {
    // A finished reply does not emit finished again, so waiting for it would never end.
    if (reply->isFinished())
        co_return;
    // Our own idle timer: the library's transfer time-out can deliver a queued abort to a reply
    // that has already been deleted.
    QTimer idle;
    idle.setSingleShot(true);
    // The abort makes the reply emit finished, which resumes the wait below; the caller then finds
    // the error on the reply.
    QObject::connect(&idle, &QTimer::timeout, reply, &QNetworkReply::abort);
    // start() without an argument restarts the timer with the interval set below, so each sign of
    // progress grants the full time again.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, qOverload<>(&QTimer::start));
    QObject::connect(reply, &QNetworkReply::uploadProgress, &idle, qOverload<>(&QTimer::start));
    idle.start(idleTimeout);
    co_await qCoro(reply, &QNetworkReply::finished);
}

QCoro::Task<QByteArray> Fetcher::fetch(QUrl url, Headers extra) const {
    Answer answer = co_await request(std::move(url), std::move(extra));
    check(answer);
    co_return answer.body;
}

QCoro::Task<Fetcher::Answer> Fetcher::request(QUrl url, Headers extra) const {
    if (url.isLocalFile())
        co_return Answer{200, readLocalFile(url.toLocalFile(), limit), {}, false};
    Answer answer = co_await once(url, extra, true);
    // A caller that sent its own validators keeps its bodies itself and gets the 304 as it came.
    bool ownValidators = std::any_of(extra.cbegin(), extra.cend(), [](const auto &header) {
        return header.first.compare("If-None-Match", Qt::CaseInsensitive) == 0 ||
               header.first.compare("If-Modified-Since", Qt::CaseInsensitive) == 0;
    });
    // A 304 for a body that is gone from the cache: ask once more, unconditionally.
    if (answer.status == 304 && !answer.revalidated && !ownValidators)
        answer = co_await once(url, extra, false);
    co_return answer;
}

QCoro::Task<Fetcher::Answer> Fetcher::once(QUrl url, Headers extra, bool conditional) const {
    if (!network)
        throw PlatformError(u"Keine Verbindung zum Internet."_s);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    for (const auto &[name, value] : extra) {
        request.setRawHeader(name, value);
        // Credentials never follow a redirect to another host.
        if (name.compare("Authorization", Qt::CaseInsensitive) == 0)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::SameOriginRedirectPolicy);
    }
    std::optional<ResponseCache::Validators> known;
    if (cache && conditional)
        known = cache->validators(url);
    if (known) {
        if (!known->etag.isEmpty())
            request.setRawHeader("If-None-Match", known->etag);
        if (!known->lastModified.isEmpty())
            request.setRawHeader("If-Modified-Since", known->lastModified);
    }
    ReplyPointer reply(network->next()->get(request));
    bool cutOff = false, late = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&cutOff, limit = limit, raw = reply.get()](qint64 received) {
                         if (received > limit && !cutOff) {
                             cutOff = true;
                             raw->abort();
                         }
                     });
    // The whole answer has a deadline: a server that trickles a byte now and then ends here.
    QTimer whole;
    whole.setSingleShot(true);
    QObject::connect(&whole, &QTimer::timeout, reply.get(), [&late, raw = reply.get()] {
        late = true;
        raw->abort();
    });
    whole.start(deadline);
    co_await waitForReply(reply.get(), timeout);
    whole.stop();
    QObject::disconnect(reply.get(), &QNetworkReply::downloadProgress, nullptr, nullptr);
    if (cutOff)
        tooLarge();
    if (late)
        throw PlatformError(describeNetworkError(QNetworkReply::TimeoutError, reply->url()));

    Answer answer;
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.status = status.isValid() ? status.toInt() : 0;
    for (const auto &pair : reply->rawHeaderPairs())
        answer.headers.append({pair.first, pair.second});
    if (answer.status == 0 && reply->error() != QNetworkReply::NoError)
        throw PlatformError(describeNetworkError(*reply));
    if (answer.status >= 200 && answer.status <= 299 && reply->error() != QNetworkReply::NoError)
        throw PlatformError(describeNetworkError(*reply));
    answer.body = reply->readAll();
    if (!cache)
        co_return answer;
    if (answer.status == 304 && known) {
        if (auto kept = cache->body(url, limit)) {
            answer.status = 200;
            answer.body = *kept;
            answer.revalidated = true;
        }
    } else if (answer.status >= 200 && answer.status <= 299) {
        cache->store(
            url,
            {usableValidator(reply->rawHeader("ETag")), usableValidator(reply->rawHeader("Last-Modified"))},
            answer.body);
    }
    co_return answer;
}
