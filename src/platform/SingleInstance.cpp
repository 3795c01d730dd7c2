#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
bool isPrivateFolder(const QString &path) {
    struct stat info {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// True when the process at the other end of the connection runs as this user.
bool peerIsThisUser(int socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// The socket's address; false when the path is too long for one.
bool addressOf(const QByteArray &path, sockaddr_un &address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// Asks a tray of this user's listening at the address to show itself; false when none listens.
bool handOver(const sockaddr_un &address) {
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    bool handed = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                  peerIsThisUser(probe);
    // The running tray may close its end at once: that must not end this process (SIGPIPE).
    if (handed)
        (void)::send(probe, "show\n", 5, MSG_NOSIGNAL);
    ::close(probe);
    return handed;
}
} // namespace

QString SingleInstance::privateFolder() {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime))
        return runtime;
    QString own = QDir::tempPath() + u"/quenlor-toolbox-"_s + QString::number(::geteuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? own : QString();
}

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent) {
    // The socket lies where no other user can put one of their own: a tray of another user must
    // not receive this user's hand-over. Without such a folder (or with a path too long for a
    // socket) this tray runs on its own.
    const QString folder = privateFolder();
    sockaddr_un address{};
    if (folder.isEmpty() || !addressOf(QFile::encodeName(folder + u'/' + key), address))
        return;
    if (handOver(address)) {
        m_primary = false;
        return;
    }
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0)
        return;
    auto bound = [this, &address] {
        return ::bind(m_listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    };
    // A socket left behind by a process that ended without removing it, or one nobody of this
    // user listens on, is replaced.
    if (!bound() && !(::unlink(address.sun_path) == 0 && bound())) {
        // Without the socket the tray still runs; only the hand-over to it is lost.
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_path = address.sun_path;
    // Only this user may connect (the folder already keeps others out).
    ::chmod(address.sun_path, S_IRUSR | S_IWUSR);
    if (::listen(m_listener, 8) != 0)
        return;
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() {
    if (m_listener < 0)
        return;
    delete m_notifier;
    ::close(m_listener);
    ::unlink(m_path.constData());
}

void SingleInstance::accept() {
    for (int client; (client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        const bool ours = peerIsThisUser(client);
        ::close(client);
        if (ours)
            Q_EMIT activationRequested();
    }
}
