#include "platform/Sha256.h"

#include "platform/Errors.h"
#include "platform/FileErrors.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Files and data that arrive in pieces are hashed by OpenSSL, at the speed of the machine's SHA
// instructions (Sha256.cpp has the digests of data in memory).
namespace {
QByteArray digestOf(const void *data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}
} // namespace

QByteArray Sha256::ofFile(const QString &path) {
    // Never a link, and without blocking: a FIFO put in place of an archive fails the check below
    // instead of stalling the hash for ever.
    int fd = ::open(QFile::encodeName(path).constData(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw PlatformError(describeFileError(path, errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        throw PlatformError(describeFileError(path, error));
    }
    // Small files are read in one go: mapping costs more than it saves below about a megabyte.
    if (info.st_size < (1 << 20)) {
        QByteArray data(qsizetype(info.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < data.size()) {
            ssize_t got = ::read(fd, data.data() + done, size_t(data.size() - done));
            if (got <= 0) {
                int error = got < 0 ? errno : EIO;
                ::close(fd);
                throw PlatformError(describeFileError(path, error));
            }
            done += got;
        }
        ::close(fd);
        return digestOf(data.constData(), size_t(data.size()));
    }
    void *mapping = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapping == MAP_FAILED)
        throw PlatformError(describeFileError(path, errno));
    madvise(mapping, size_t(info.st_size), MADV_SEQUENTIAL);
    QByteArray digest = digestOf(mapping, size_t(info.st_size));
    munmap(mapping, size_t(info.st_size));
    return digest;
}

Sha256::Running::Running() : m_context(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_context), EVP_sha256(), nullptr);
}

Sha256::Running::~Running() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_context));
}

void Sha256::Running::add(QByteArrayView data) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_context), data.data(), size_t(data.size()));
}

QByteArray Sha256::Running::result() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_context), digest, &length);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}
