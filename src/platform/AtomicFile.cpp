/*
 * Replaces a file through QSaveFile, which leaves the target untouched until commit succeeds.
 */
#include "platform/AtomicFile.h"

#include "platform/NetworkErrors.h"

#include <QSaveFile>
#include <cerrno>

namespace AtomicFile {

std::optional<QString> write(const QString &path, const QByteArray &bytes,
                             std::optional<QFileDevice::Permissions> mode) {
    QSaveFile file(path);
    // Cleared so that an earlier call's code is not reported; EIO stands in when a failure sets
    // none.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return describeFileError(path, errno ? errno : EIO);
    if ((mode && !file.setPermissions(*mode)) || file.write(bytes) != bytes.size()) {
        // Saved first, since cancelling may change errno.
        int error = errno ? errno : EIO;
        file.cancelWriting();
        return describeFileError(path, error);
    }
    if (!file.commit())
        return describeFileError(path, errno ? errno : EIO);
    return std::nullopt;
}

} // namespace AtomicFile
