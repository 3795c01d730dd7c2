#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
bool isPrivateFolder(const QString &path) {
    struct stat info {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// True when the process at the other end of the connection runs as this user.
bool peerIsThisUser(const QLocalSocket &socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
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
    // not receive this user's hand-over. Without such a folder this tray runs on its own.
    const QString folder = privateFolder();
    auto *server = new QLocalServer(this);
    m_server = server;
    if (folder.isEmpty())
        return;
    const QString path = folder + u'/' + key;
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500) && peerIsThisUser(probe)) {
        probe.write("show\n");
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        delete server;
        m_server = nullptr;
        return;
    }
    probe.abort();
    // Only this user may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        // A socket left behind by a process that ended without closing it.
        QLocalServer::removeServer(path);
        // Without the socket the tray still runs; only the hand-over to it is lost.
        if (!server->listen(path))
            return;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *client = server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            if (peerIsThisUser(*client))
                Q_EMIT activationRequested();
            else
                client->abort();
        }
    });
}
