/*
 * Takes an flock lock without waiting and ties it to an open descriptor, so that closing the
 * descriptor in the destructor gives the lock up.
 */
#include "platform/FileLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::unique_ptr<FileLock> FileLock::tryLock(const QString &path, int *openError) {
    if (openError)
        *openError = 0;
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (openError)
            *openError = errno;
        return nullptr;
    }
    // `openError` keeps its 0 here, unlike after a failed open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() {
    ::close(fd);
}
