#pragma once

#include <QString>
#include <memory>

// An exclusive advisory lock on a file (flock), held while the object lives. Other toolbox
// processes, and other holders in this one, see it as taken.
class FileLock {
public:
    // Nothing when another holder has the lock or the file cannot be opened; `openError` then
    // receives the errno value of the failed open, or 0 when the lock is taken.
    static std::unique_ptr<FileLock> tryLock(const QString &path, int *openError = nullptr);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    explicit FileLock(int fd) : fd(fd) {}
    int fd;
};
