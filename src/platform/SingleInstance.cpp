#include "platform/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent) {
    QLocalSocket probe;
    probe.connectToServer(key);
    if (probe.waitForConnected(500)) {
        probe.write("show\n");
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        return;
    }
    auto *server = new QLocalServer(this);
    // Only this user may connect.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(key)) {
        // A socket left behind by a process that ended without closing it.
        QLocalServer::removeServer(key);
        if (!server->listen(key)) {
            // Without the socket the tray still runs; only the hand-over to it is lost.
            m_server = server;
            return;
        }
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *client = server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            Q_EMIT activationRequested();
        }
    });
    m_server = server;
}
