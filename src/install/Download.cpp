#include "install/Download.h"

#include "catalog/ByteCount.h"
#include "catalog/Fetcher.h"
#include "install/HttpRanges.h"
#include "platform/AtomicFile.h"
#include "platform/Background.h"
#include "platform/NetworkErrors.h"
#include "platform/RegularFile.h"
#include "platform/Sha256.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cmath>

using namespace Qt::StringLiterals;

namespace Download {

// What a later If-Range may name: a strong ETag, else the date of last change. Anything with a
// line break or of absurd length is not repeated to a server.
QByteArray validatorOf(const QNetworkReply &reply) {
    QByteArray value = reply.rawHeader("ETag").trimmed();
    if (value.isEmpty() || value.startsWith("W/"))
        value = reply.rawHeader("Last-Modified").trimmed();
    if (value.size() > 512 || value.contains('\n') || value.contains('\r'))
        return {};
    return value;
}

QString validatorPath(const QString &destination) {
    return destination + u".validator"_s;
}

QString deltaStatePath(const QString &destination) {
    return destination + u".delta"_s;
}

void discard(const QString &destination) {
    QFile::remove(destination);
    QFile::remove(validatorPath(destination));
    QFile::remove(deltaStatePath(destination));
}

std::optional<qint64> boundForSize(const QString &text) {
    static const QRegularExpression pattern(
        u"^\\s*([0-9][0-9.,\u00a0 ]*)\\s*(B|Bytes?|kB|KB|KiB|MB|MiB|GB|GiB)?\\s*$"_s,
        QRegularExpression::CaseInsensitiveOption);
    auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString number = match.captured(1);
    number.remove(u' ');
    number.remove(QChar(0x00a0));
    // The last separator is the decimal one, unless it stands once and three digits follow it
    // (then it may as well group thousands, and the larger reading is the bound).
    qsizetype last = std::max(number.lastIndexOf(u'.'), number.lastIndexOf(u','));
    QString whole = number, fraction;
    if (last >= 0) {
        bool once = number.count(number.at(last)) == 1;
        bool grouping = !once || number.size() - last - 1 == 3;
        if (!grouping || number.count(u'.') + number.count(u',') > number.count(number.at(last))) {
            whole = number.left(last);
            fraction = number.mid(last + 1);
        }
    }
    whole.remove(u'.');
    whole.remove(u',');
    if (whole.isEmpty() || whole.size() > 15 || fraction.size() > 6)
        return std::nullopt;
    QString unit = match.captured(2).toLower();
    double scale = 1;
    if (unit.startsWith(u'k'))
        scale = 1024;
    else if (unit.startsWith(u'm'))
        scale = 1024.0 * 1024;
    else if (unit.startsWith(u'g'))
        scale = 1024.0 * 1024 * 1024;
    double value = QString(whole + u'.' + (fraction.isEmpty() ? u"0"_s : fraction)).toDouble();
    // Half a step of the last digit given, for the rounding of the text.
    double rounding = 0.5 * std::pow(10.0, -double(fraction.size()));
    double bytes = (value + rounding) * scale;
    double bound = bytes * 1.01 + 64 * 1024;
    if (bound > 1e15)
        return std::nullopt;
    return qint64(std::ceil(bound));
}

namespace {
constexpr qint64 chunkSize = 1 << 20;

[[noreturn]] void tooLarge(bool announced = true) {
    throw ToolboxError(announced ? u"Download fehlgeschlagen: Der Server sendet mehr Daten als angekündigt."_s
                                 : u"Download fehlgeschlagen: Die Datei ist zu groß."_s);
}

// The most the file may grow to, and the German reason when it would grow beyond.
struct Cap {
    qint64 bytes = std::numeric_limits<qint64>::max();
    QString reason;

    void lower(qint64 limit, const QString &why) {
        if (limit < bytes) {
            bytes = limit;
            reason = why;
        }
    }
};

// The bounds for a file that has `base` bytes already: the overall limit, the feed's size and the
// free space of its filesystem less the reserve.
Cap capFor(const QString &destination, qint64 base, const Limits &limits) {
    Cap cap;
    cap.lower(limits.maximumBytes, u"Download fehlgeschlagen: Die Datei ist zu groß."_s);
    if (limits.expectedAtMost >= 0)
        cap.lower(limits.expectedAtMost,
                  u"Download fehlgeschlagen: Die Datei ist größer als im Katalog angegeben."_s);
    QStorageInfo storage(QFileInfo(destination).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() >= 0) {
        qint64 room = base + storage.bytesAvailable() - limits.freeSpaceReserve;
        cap.lower(std::max<qint64>(room, 0),
                  u"Download fehlgeschlagen: Auf dem Datenträger ist nicht genug Platz frei ("_s +
                      formatByteCount(storage.bytesAvailable()) + u" frei)."_s);
    }
    return cap;
}

// A length the server announces beyond the bounds ends the download before its first byte.
QString announcedTooLarge(qint64 length, const Cap &cap, const Limits &limits) {
    if (length > limits.maximumBytes || (limits.expectedAtMost >= 0 && length > limits.expectedAtMost))
        return u"Download fehlgeschlagen: Der Server kündigt "_s + formatByteCount(length) +
               u" an, mehr als die Datei haben kann."_s;
    return cap.reason;
}

// Failures that an immediate resume cannot fix.
bool resumeCannotFix(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError:
        return true;
    default:
        return false;
    }
}

QString idleText(std::chrono::milliseconds idle) {
    qint64 seconds = (idle.count() + 999) / 1000;
    return u"Zeitüberschreitung: Der Server hat "_s + QString::number(seconds) +
           (seconds == 1 ? u" Sekunde"_s : u" Sekunden"_s) + u" lang keine Daten gesendet."_s;
}

QByteArray readValidator(const QString &destination) {
    QFile file(validatorPath(destination));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(1024).trimmed();
}

void writeValidator(const QString &destination, const QByteArray &validator) {
    if (validator.isEmpty()) {
        QFile::remove(validatorPath(destination));
        return;
    }
    AtomicFile::write(validatorPath(destination), validator);
}

enum class Stop { none, writeFailed, tooLarge, beyondCap, tooSlow, wrongRange };

// One request. Returns false when the server refused the range asked for, so that the caller
// starts the file over.
QCoro::Task<bool> transfer(NetworkPool *network, QUrl source, QString destination, Limits limits,
                           Callbacks callbacks) {
    QByteArray validator = readValidator(destination);
    qint64 offset = validator.isEmpty() ? 0 : QFileInfo(destination).size();
    // A download from the first byte is never truncated into: ext4 writes a file that was
    // truncated to nothing out to disk when it is closed, which would hold up the main thread for
    // the whole archive. An empty file (made private by the caller) is written as it is; anything
    // else there goes and a new file is made. For the same reason the file is truncated below
    // only when it really is longer than where the answer starts.
    QFileInfo existing(destination);
    if (offset == 0 && (existing.isSymLink() || existing.size() > 0))
        QFile::remove(destination);
    bool fresh = offset == 0 && !QFileInfo::exists(destination);
    QFile file(destination);
    if (!file.open(fresh ? QIODevice::WriteOnly | QIODevice::NewOnly : QIODevice::ReadWrite))
        throw PlatformError(describeFileError(destination, errno));
    if (offset == 0)
        writeValidator(destination, {});
    file.seek(offset);

    // Sent as a custom verb: the library silently sends an idempotent request again from the first
    // byte when the connection drops mid-body, which would throw away what the range saves.
    ReplyPointer reply(HttpRanges::send(
        network, source, offset > 0 ? HttpRanges::header({{offset, -1}}) : QByteArray(), validator));
    if (callbacks.started)
        callbacks.started([raw = QPointer<QNetworkReply>(reply.get())] {
            if (raw)
                raw->abort();
        });

    Stop stop = Stop::none;
    bool accepted = false;
    // The digest of the body as written, while it is the whole file from its first byte.
    std::optional<Sha256::Running> digest;
    qint64 base = 0, bodyLength = -1, expected = -1, received = 0, lastMark = 0;
    Cap cap;
    QString capText;
    // The speed rule applies once data flows: before the first byte only the idle limit counts.
    QTimer speed;
    bool flowed = false;
    auto fail = [&, raw = reply.get()](Stop why) {
        if (stop == Stop::none) {
            stop = why;
            raw->abort();
        }
    };
    // Called again when the library repeats the request on its own after a dropped connection:
    // each answer starts from the state the file had before this request.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [&, raw = reply.get()] {
        if (stop != Stop::none)
            return;
        accepted = false;
        received = 0;
        digest.reset();
        int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        bodyLength = length.isValid() ? length.toLongLong() : -1;
        if (status == 206 && offset > 0) {
            auto range = HttpRanges::contentRange(raw->rawHeader("Content-Range"));
            if (!range || range->part.from != offset) {
                fail(Stop::wrongRange);
                return;
            }
            base = offset;
            expected = range->total >= 0 ? range->total : (bodyLength >= 0 ? offset + bodyLength : -1);
        } else if (status >= 200 && status <= 299) {
            // The whole file: whatever was there before goes.
            base = 0;
            expected = bodyLength;
        } else {
            return;
        }
        if (file.size() != base)
            file.resize(base);
        file.seek(base);
        lastMark = base;
        digest.reset();
        if (base == 0 && callbacks.wholeFileDigest)
            digest.emplace();
        cap = capFor(destination, base, limits);
        if (expected > cap.bytes) {
            capText = announcedTooLarge(expected, cap, limits);
            fail(Stop::beyondCap);
            return;
        }
        writeValidator(destination, validatorOf(*raw));
        accepted = true;
    });
    // The library sends a request again by itself when the connection drops at certain moments,
    // and the new answer's body follows the old one's bytes in the same reply: every sending
    // starts the body over from where this request began.
    int sendings = 0;
    QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), [&] {
        if (++sendings > 1 && accepted) {
            received = 0;
            digest.reset();
            if (base == 0 && callbacks.wholeFileDigest)
                digest.emplace();
            if (file.size() != base)
                file.resize(base);
            file.seek(base);
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&, raw = reply.get()] {
        QByteArray chunk = raw->readAll();
        if (!accepted || stop != Stop::none)
            return;
        received += chunk.size();
        if (bodyLength >= 0 && received > bodyLength) {
            fail(Stop::tooLarge);
            return;
        }
        if (base + received > cap.bytes) {
            capText = cap.reason;
            fail(Stop::beyondCap);
            return;
        }
        if (!flowed && !chunk.isEmpty()) {
            flowed = true;
            lastMark = base + received - chunk.size();
            speed.start(limits.speedWindow);
        }
        if (file.write(chunk) != chunk.size()) {
            fail(Stop::writeFailed);
            return;
        }
        if (digest)
            digest->add(chunk);
        if (callbacks.progress)
            callbacks.progress(base + received, expected);
    });
    // A connection that still moves but brings less than the minimum over a whole window ends.
    QObject::connect(&speed, &QTimer::timeout, reply.get(), [&] {
        qint64 now = base + received;
        if (now - lastMark < limits.minimumBytesPerSecond * limits.speedWindow.count() / 1000)
            fail(Stop::tooSlow);
        lastMark = now;
    });
    co_await waitForReply(reply.get(), limits.idleTimeout);
    speed.stop();
    QObject::disconnect(reply.get(), nullptr, nullptr, nullptr);
    if (callbacks.wasCancelled && callbacks.wasCancelled()) {
        file.flush();
        throw DownloadCancelled();
    }
    switch (stop) {
    case Stop::none:
        break;
    case Stop::writeFailed:
        throw PlatformError(describeFileError(destination, errno ? errno : ENOSPC));
    case Stop::tooLarge:
        file.close();
        discard(destination);
        tooLarge(bodyLength >= 0);
    case Stop::beyondCap:
        file.close();
        discard(destination);
        throw ToolboxError(capText);
    case Stop::tooSlow:
        file.flush();
        throw DownloadInterrupted(tooSlowText(reply->url()));
    case Stop::wrongRange:
        co_return false;
    }
    // The library reports an HTTP error status as an error too: the status decides first.
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() == 416 && offset > 0)
        co_return false;
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        throw ToolboxError(u"Download fehlgeschlagen (HTTP "_s + QString::number(status.toInt()) + u")."_s);
    if (reply->error() != QNetworkReply::NoError) {
        file.flush();
        // Aborted by nobody but the idle timer: a time-out. When not a byte came, resuming at
        // once would only wait as long again.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw DownloadInterrupted(namingServer(idleText(limits.idleTimeout), reply->url()), received > 0);
        throw DownloadInterrupted(describeNetworkError(*reply), !resumeCannotFix(reply->error()));
    }
    if (!file.flush() || file.size() == 0)
        throw ToolboxError(u"Download fehlgeschlagen."_s);
    if (expected >= 0 && file.size() != expected)
        throw DownloadInterrupted(describeNetworkError(QNetworkReply::RemoteHostClosedError, reply->url()));
    if (digest && base == 0 && file.size() == received)
        callbacks.wholeFileDigest(digest->result());
    co_return true;
}

// A file from a local mirror folder, copied in pieces on the thread pool with progress.
QCoro::Task<> copyLocal(QString from, QString to, Limits limits, Callbacks callbacks) {
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    if (callbacks.started)
        callbacks.started([cancelled] { *cancelled = true; });
    QFileInfo info(from);
    if (!info.exists())
        throw PlatformError(describeFileError(from, ENOENT));
    if (!info.isFile())
        throw PlatformError(describeFileError(from, EISDIR));
    qint64 total = info.size();
    discard(to);
    // A mirror's file is held to the same bounds as a server's answer.
    Cap cap = capFor(to, 0, limits);
    if (total > cap.bytes)
        throw ToolboxError(cap.reason);
    // Each piece's progress is posted to this thread.
    std::unique_ptr<QObject> receiver = std::make_unique<QObject>();
    std::function<void(qint64)> report = [target = receiver.get(), progress = callbacks.progress,
                                          total](qint64 done) {
        if (progress)
            QMetaObject::invokeMethod(
                target, [progress, done, total] { progress(done, total); }, Qt::QueuedConnection);
    };
    std::function<void()> work = [from, to, total, cancelled, report, cap] {
        QFile input, output(to);
        RegularFile::open(input, from);
        if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw PlatformError(describeFileError(to, errno));
        QByteArray buffer(chunkSize, Qt::Uninitialized);
        qint64 done = 0;
        while (true) {
            if (*cancelled)
                throw DownloadCancelled();
            qint64 read = input.read(buffer.data(), buffer.size());
            if (read < 0)
                throw PlatformError(describeFileError(from, errno));
            if (read == 0)
                break;
            done += read;
            // A file that grows while it is copied brings more than its size promised.
            if (done > total)
                throw ToolboxError(done > cap.bytes ? cap.reason
                                                    : u"Download fehlgeschlagen: Die Datei wurde während des "
                                                      u"Kopierens größer."_s);
            if (output.write(buffer.constData(), read) != read)
                throw PlatformError(describeFileError(to, errno ? errno : ENOSPC));
            report(done);
        }
        if (!output.flush() || done == 0)
            throw ToolboxError(u"Download fehlgeschlagen."_s);
    };
    auto copying = inBackground(std::move(work));
    co_await copying;
    // A copy that ends before it is awaited resumes here at once, its reports still queued: they
    // are handed on now, in order, before the last one.
    QCoreApplication::sendPostedEvents(receiver.get());
    if (callbacks.progress)
        callbacks.progress(total, total);
}
} // namespace

QCoro::Task<> toFile(NetworkPool *network, QUrl source, QString destination, Limits limits,
                     Callbacks callbacks) {
    if (source.isLocalFile()) {
        co_await copyLocal(source.toLocalFile(), destination, limits, callbacks);
        co_return;
    }
    // The tasks are awaited as named values: this compiler mishandles awaited temporaries in
    // conditions.
    auto resumed = transfer(network, source, destination, limits, callbacks);
    bool done = co_await resumed;
    if (done)
        co_return;
    discard(destination);
    auto whole = transfer(network, source, destination, limits, callbacks);
    done = co_await whole;
    if (!done)
        throw ToolboxError(u"Download fehlgeschlagen (HTTP 416)."_s);
}

} // namespace Download
