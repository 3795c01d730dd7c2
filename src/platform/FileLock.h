#pragma once

#include <QString>
#include <memory>

// An exclusive advisory lock on a file (flock), held while the object lives. Other toolbox
// processes, and other holders in this one, see it as taken.
class FileLock {
public:
    // Nothing when another holder has the lock or the file cannot be opened.
    static std::unique_ptr<FileLock> tryLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    explicit FileLock(int fd) : fd(fd) {}
    int fd;
};
