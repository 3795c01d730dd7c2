#include "support/FixtureServer.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

FixtureServer::FixtureServer(QObject *parent) : QObject(parent) {
    connect(&server, &QTcpServer::newConnection, this, &FixtureServer::accept);
    server.listen(QHostAddress::LocalHost, 0);
}

void FixtureServer::route(const QString &path, const Reply &reply) {
    routes.insert(path, reply);
}

QUrl FixtureServer::url(const QString &path) const {
    return QUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort()) + path);
}

void FixtureServer::accept() {
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->contains("\r\n\r\n") && !socket->property("answered").toBool()) {
                socket->setProperty("answered", true);
                answer(socket, *buffer);
            }
        });
    }
}

FixtureServer::Reply FixtureServer::replyFor(const QString &target) const {
    if (routes.contains(target))
        return routes.value(target);
    QString path = target.section(u'?', 0, 0);
    if (routes.contains(path))
        return routes.value(path);
    if (!servedFolder.isEmpty() && !path.contains(u".."_s)) {
        QFile file(servedFolder + QUrl::fromPercentEncoding(path.toUtf8()));
        if (file.open(QIODevice::ReadOnly))
            return Reply{200, file.readAll()};
    }
    return Reply{404, "not found"};
}

void FixtureServer::answer(QTcpSocket *socket, const QByteArray &request) {
    QByteArray line = request.left(request.indexOf("\r\n"));
    QString target = QString::fromUtf8(line.split(' ').value(1));
    requestLog.append(target);
    hitCount[target.section(u'?', 0, 0)] += 1;
    if (target.contains(u'?'))
        hitCount[target] += 1;
    Reply reply = replyFor(target);

    QPointer<QTcpSocket> guarded(socket);
    auto send = [guarded, reply] {
        if (!guarded)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Fixture\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        guarded->write(head);
        if (reply.stall) {
            guarded->write(reply.body.left(reply.body.size() / 2));
            return;
        }
        if (reply.dropAfter >= 0) {
            guarded->write(reply.body.left(reply.dropAfter));
            guarded->flush();
            guarded->abort();
            return;
        }
        guarded->write(reply.body);
        guarded->disconnectFromHost();
    };
    if (reply.delayMs > 0)
        QTimer::singleShot(reply.delayMs, this, send);
    else
        send();
}
