#include "platform/NetworkErrors.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

QString describeNetworkError(QNetworkReply::NetworkError error, const QString &fallback) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return u"Der Server hat die Verbindung abgelehnt."_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"Der Server hat die Verbindung unerwartet beendet."_s;
    case QNetworkReply::HostNotFoundError:
        return u"Der Server wurde nicht gefunden."_s;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return u"Zeitüberschreitung bei der Anfrage."_s;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return u"Es konnte keine sichere Verbindung zum Server hergestellt werden."_s;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return u"Keine Verbindung zum Internet."_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return u"Der Proxy-Server ist nicht erreichbar."_s;
    case QNetworkReply::TooManyRedirectsError:
        return u"Zu viele Weiterleitungen."_s;
    case QNetworkReply::ProtocolUnknownError:
        return u"Diese Adresse wird nicht unterstützt."_s;
    default:
        return fallback;
    }
}

QString describeFileError(const QString &path, int posixError) {
    switch (posixError) {
    case ENOENT:
        return u"Die Datei „"_s + path + u"“ wurde nicht gefunden."_s;
    case EACCES:
    case EPERM:
        return u"Keine Berechtigung für „"_s + path + u"“."_s;
    case ENOSPC:
        return u"Auf dem Datenträger ist nicht genügend Platz."_s;
    case EISDIR:
        return u"„"_s + path + u"“ ist ein Ordner, keine Datei."_s;
    default:
        return u"„"_s + path + u"“ konnte nicht gelesen werden: "_s +
               QString::fromLocal8Bit(std::strerror(posixError));
    }
}
