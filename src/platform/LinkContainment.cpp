#include "platform/LinkContainment.h"

#include <QFile>
#include <QStringList>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace LinkContainment {
namespace {

// The system's own limit on links followed in one lookup; more is taken for a loop.
constexpr int maxLinksFollowed = 40;

// An open folder (the folder itself, never what a link there points to).
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : m_fd(fd) {}
    Folder(Folder &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Folder &operator=(Folder &&other) noexcept {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~Folder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    Folder open(const QByteArray &name) const {
        return Folder(::openat(m_fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }

private:
    int m_fd = -1;
};

std::optional<QByteArray> targetOf(int folder, const QByteArray &name) {
    QByteArray target(4096, '\0');
    ssize_t length = ::readlinkat(folder, name.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    return target;
}

// The folder at `names` below `top`, through real folders only: in one lookup where the system
// can refuse links on the way, else one name at a time.
Folder openBelow(const Folder &top, const QStringList &names) {
    if (names.isEmpty())
        return Folder(::fcntl(top.fd(), F_DUPFD_CLOEXEC, 0));
    QByteArray path = QFile::encodeName(names.join(u'/'));
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    int fd = int(::syscall(SYS_openat2, top.fd(), path.constData(), &how, sizeof how));
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        return Folder(fd);
    Folder folder = top.open(QFile::encodeName(names.first()));
    for (qsizetype i = 1; folder.isOpen() && i < names.size(); ++i)
        folder = folder.open(QFile::encodeName(names[i]));
    return folder;
}

void prepend(std::deque<QByteArray> &names, const QByteArray &target) {
    const QList<QByteArray> parts = target.split('/');
    for (auto part = parts.crbegin(); part != parts.crend(); ++part)
        if (!part->isEmpty() && *part != ".")
            names.push_front(*part);
}

} // namespace

bool resolvesInside(const QString &link, const QString &root) {
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!link.startsWith(prefix))
        return false;
    const QStringList parents = link.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
    if (parents.isEmpty())
        return false;
    // The walk starts in the link's own folder, reached from the root through real folders only,
    // and counts how far below the root it is; every further step looks at one name in the
    // folder it is in, so the work grows with the length of the names and the links followed.
    Folder top(::open(QFile::encodeName(root).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top.isOpen() || parents.contains(u".."_s) || parents.contains(u"."_s))
        return false;
    Folder folder = openBelow(top, parents.first(parents.size() - 1));
    if (!folder.isOpen())
        return false;
    qsizetype depth = parents.size() - 1;
    auto first = targetOf(folder.fd(), QFile::encodeName(parents.last()));
    if (!first || first->startsWith('/'))
        return false;
    std::deque<QByteArray> names;
    prepend(names, *first);
    int followed = 1;
    bool lexical = false; // past a name that does not exist: the rest is taken by its names
    while (!names.empty()) {
        QByteArray name = std::move(names.front());
        names.pop_front();
        if (name == "..") {
            if (--depth < 0)
                return false;
            if (!lexical && !(folder = folder.open("..")).isOpen())
                return false;
            continue;
        }
        ++depth;
        if (lexical)
            continue;
        struct stat info {};
        if (::fstatat(folder.fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return false;
            lexical = true;
        } else if (S_ISLNK(info.st_mode)) {
            auto target = targetOf(folder.fd(), name);
            if (!target || target->startsWith('/') || ++followed > maxLinksFollowed)
                return false;
            --depth;
            prepend(names, *target);
        } else if (S_ISDIR(info.st_mode)) {
            if (!(folder = folder.open(name)).isOpen())
                return false;
        } else if (!names.empty()) {
            return false; // a file with more names after it cannot be looked up
        }
    }
    return true;
}

} // namespace LinkContainment
