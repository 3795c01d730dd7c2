/*
 * Runs nginx as a child process: start gives each site a free port, writes one configuration for
 * all of them, launches the program and polls until every port answers. sites and ports are
 * parallel lists filled by start, so the accessors take a site's position in that list and are of
 * use only afterwards. Traffic is measured from the access logs.
 */
#include "support/LocalNginx.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {
// The system picks the port; the probe closes on return, leaving it for nginx to bind.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

QString LocalNginx::program() {
    // Giving folders replaces the search of PATH, so only these two are looked at.
    return QStandardPaths::findExecutable(u"nginx"_s, {u"/usr/sbin"_s, u"/usr/bin"_s});
}

LocalNginx::LocalNginx(QString folder) : folder(std::move(folder)) {}

LocalNginx::~LocalNginx() {
    if (process.state() == QProcess::NotRunning)
        return;
    // Its own child: a fast shutdown on SIGTERM, else the hard way.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

bool LocalNginx::start(const QList<Site> &list) {
    sites = list;
    QString server = program();
    if (server.isEmpty()) {
        failure = u"nginx is missing (scripts/install-deps installs nginx-light)"_s;
        return false;
    }
    QDir().mkpath(folder + u"/tmp"_s);
    QString servers;
    ports.clear();
    for (const Site &site : sites) {
        ports.append(freePort());
        // One arg call with all values fills the places in a single pass, so a "%1" inside a
        // site's directives stays as written.
        servers += u"  server { listen 127.0.0.1:%1; root \"%2\"; access_log %3;\n           %4 }\n"_s.arg(
            QString::number(ports.last()), site.root, accessLog(ports.size() - 1), site.directives);
    }
    // Without daemon and master process, the QProcess child is the server itself, and the
    // destructor's signals reach it directly.
    QString config = uR"(daemon off; master_process off; worker_processes 1;
pid %1/nginx.pid; error_log %1/error.log;
events { worker_connections 64; }
http {
  types { application/json json; application/zip zip; application/xml xml; image/png png; }
  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;
  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;
%2}
)"_s.arg(folder, servers);
    QFile file(folder + u"/nginx.conf"_s);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        failure = u"cannot write "_s + file.fileName();
        return false;
    }
    file.close();
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -e sets the error log before the configuration is read, so even a configuration error lands
    // where the failure message below looks for it.
    process.start(server,
                  {u"-e"_s, folder + u"/error.log"_s, u"-p"_s, folder, u"-c"_s, folder + u"/nginx.conf"_s});
    if (!process.waitForStarted()) {
        failure = u"nginx does not start: "_s + process.errorString();
        return false;
    }
    // One limit for all ports together, not for each.
    QDeadlineTimer deadline(10000);
    for (quint16 port : std::as_const(ports)) {
        for (;;) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            if (probe.waitForConnected(200))
                break;
            if (process.state() == QProcess::NotRunning || deadline.hasExpired()) {
                failure = u"nginx does not answer on port %1: "_s.arg(port) +
                          QString::fromUtf8(readAll(folder + u"/error.log"_s)).trimmed();
                return false;
            }
            // A refused connection fails at once, so the pause keeps the loop from spinning.
            QThread::msleep(20);
        }
    }
    return true;
}

QUrl LocalNginx::url(qsizetype site, const QString &path) const {
    return QUrl(u"http://127.0.0.1:%1%2"_s.arg(port(site)).arg(path.isEmpty() ? u"/"_s : path));
}

QString LocalNginx::accessLog(qsizetype site) const {
    return folder + u'/' + sites.value(site).name + u".log"_s;
}

qint64 LocalNginx::bodyBytesSent(qsizetype site, const QString &path) const {
    // Combined format: … "GET /path HTTP/1.1" status bytes "referrer" "agent"
    const QByteArray request = "\"GET " + path.toUtf8() + " HTTP/";
    qint64 bytes = 0;
    for (const QByteArray &line : readAll(accessLog(site)).split('\n')) {
        qsizetype at = line.indexOf(request);
        if (at < 0)
            continue;
        // After the request's closing quote the line goes on like '200 1234 "-"', so field 1 holds
        // the body bytes. Repeated requests add up, and a missing log gives 0.
        qsizetype close = line.indexOf("\" ", at + request.size());
        if (close < 0)
            continue;
        QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() >= 2)
            bytes += fields[1].toLongLong();
    }
    return bytes;
}
