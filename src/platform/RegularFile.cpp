#include "platform/RegularFile.h"

#include "platform/Errors.h"
#include "platform/NetworkErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace RegularFile {

void open(QFile &file, const QString &path, Links links) {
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

} // namespace RegularFile
