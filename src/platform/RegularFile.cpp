/*
 * Opens a path without blocking and checks the type on the open descriptor, so the file that is
 * checked is also the file that is read. One function hands that descriptor to the caller's QFile
 * and reports failure by throwing; the other keeps it, closes it on each way out and reports
 * failure by an empty result.
 */
#include "platform/RegularFile.h"

#include "platform/Errors.h"
#include "platform/NetworkErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RegularFile {

void open(QFile &file, const QString &path, Links links) {
    // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders above
    // it are still followed.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refused ? O_NOFOLLOW : 0);
    int descriptor = ::open(QFile::encodeName(path).constData(), flags);
    if (descriptor < 0)
        throw PlatformError(describeFileError(path, errno));
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        int error = errno;
        ::close(descriptor);
        if (!S_ISREG(info.st_mode))
            throw PlatformError(u"„"_s + path + u"“ ist keine gewöhnliche Datei."_s);
        throw PlatformError(describeFileError(path, error));
    }
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        throw PlatformError(describeFileError(path, EIO));
    }
}

std::optional<QByteArray> readSmall(const QString &path, qint64 limit) {
    int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit) {
        ::close(descriptor);
        return std::nullopt;
    }
    // One byte more than the size asks, so that the end of the file is seen in the same read.
    QByteArray data(qsizetype(std::min<qint64>(limit + 1, info.st_size + 1)), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < data.size()) {
        ssize_t got = ::read(descriptor, data.data() + filled, size_t(data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(descriptor);
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
        // A 100-byte file gets a 101-byte buffer: one read fills 100, the next returns 0 and ends
        // the loop. If all 101 bytes fill up, the buffer grows to 4197 bytes or limit + 1,
        // whichever is less.
        if (filled == data.size() && filled <= limit)
            data.resize(std::min<qint64>(limit + 1, filled + 4096)); // it grew since fstat
    }
    ::close(descriptor);
    data.truncate(filled);
    return data;
}

} // namespace RegularFile
