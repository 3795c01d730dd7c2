/*
 * Turns network error codes into German sentences and puts the server's host and port before the
 * closing full stop. The overload taking a reply hands its code and address to the other one,
 * which picks a bare sentence and passes it through the naming step. File addresses get the file
 * error texts where the code has a match, and no server.
 */
#include "platform/NetworkErrors.h"

#include <cerrno>

using namespace Qt::StringLiterals;

QString describeNetworkError(const QNetworkReply &reply) {
    // After a redirect the reply's address can differ from the requested one, so the server named
    // is the one in the reply.
    return describeNetworkError(reply.error(), reply.url());
}

namespace {
// Declared ahead because the public function below calls it before its body appears.
QString describeWithoutServer(QNetworkReply::NetworkError error, const QUrl &url);
} // namespace

QString describeNetworkError(QNetworkReply::NetworkError error, const QUrl &url) {
    return namingServer(describeWithoutServer(error, url), url);
}

QString tooSlowText(const QUrl &url) {
    // The sentence has to keep its final full stop, or namingServer would return it without the
    // server.
    return namingServer(u"Der Download ist zu langsam (weniger als 1 KB/s)."_s, url);
}

QString namingServer(QString text, const QUrl &url) {
    // The server in question, so that a failure among several sources (catalogue, mirror, feeds)
    // can be told apart: "… abgelehnt (downloads.example.org:8080)."
    if (url.isLocalFile() || url.host().isEmpty() || !text.endsWith(u'.'))
        return text;
    // The host comes without the square brackets of an IPv6 address. They are put back so that the
    // port stays readable: "::1" with port 8080 becomes "[::1]:8080".
    QString server = url.host(QUrl::FullyEncoded);
    if (server.contains(u':'))
        server = u'[' + server + u']';
    // The port is -1 when the address doesn't state one; the scheme's default is then left out.
    if (url.port() != -1)
        server += u':' + QString::number(url.port());
    // Drops the full stop, which returns after the bracket.
    text.chop(1);
    return text + u" ("_s + server + u")."_s;
}

namespace {
QString describeWithoutServer(QNetworkReply::NetworkError error, const QUrl &url) {
    // A file: address fails like a file does.
    if (url.isLocalFile()) {
        // Codes without a file counterpart leave this switch and get the general texts below.
        switch (error) {
        case QNetworkReply::ContentNotFoundError:
            return describeFileError(url.toLocalFile(), ENOENT);
        case QNetworkReply::ContentAccessDenied:
        case QNetworkReply::ContentOperationNotPermittedError:
            return describeFileError(url.toLocalFile(), EACCES);
        // For a file address this code means that a folder was opened as a file; from a server it
        // means an unusable answer.
        case QNetworkReply::ProtocolInvalidOperationError:
            return describeFileError(url.toLocalFile(), EISDIR);
        default:
            break;
        }
    }
    switch (error) {
    case QNetworkReply::NoError:
        // The empty text has no full stop, so namingServer leaves it empty and success never shows
        // a server name.
        return {};
    case QNetworkReply::ConnectionRefusedError:
        return u"Der Server hat die Verbindung abgelehnt."_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"Der Server hat die Verbindung unerwartet beendet."_s;
    case QNetworkReply::HostNotFoundError:
        return u"Der Server wurde nicht gefunden."_s;
    case QNetworkReply::TimeoutError:
    // Qt reports an expired transfer timeout as a cancelled operation, so a request aborted by the
    // program reads as a timeout too.
    case QNetworkReply::OperationCanceledError:
        return u"Zeitüberschreitung bei der Anfrage."_s;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return u"Es konnte keine sichere Verbindung zum Server hergestellt werden."_s;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return u"Keine Verbindung zum Internet."_s;
    case QNetworkReply::TooManyRedirectsError:
        return u"Zu viele Weiterleitungen."_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return u"Der Proxy-Server ist nicht erreichbar."_s;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return u"Der Proxy-Server verlangt eine Anmeldung."_s;
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
        return u"Der Server verweigert den Zugriff."_s;
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::ContentGoneError:
        return u"Die Datei wurde auf dem Server nicht gefunden."_s;
    case QNetworkReply::AuthenticationRequiredError:
        return u"Der Server verlangt eine Anmeldung."_s;
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
        return u"Die Antwort des Servers ist unbrauchbar."_s;
    case QNetworkReply::ProtocolUnknownError:
        return u"Diese Adresse wird nicht unterstützt."_s;
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return u"Der Server ist gerade nicht verfügbar."_s;
    }
    // Reached by codes that no case lists: 999 gives "Netzwerkfehler (Code 999).", to which the
    // caller still adds the server.
    return u"Netzwerkfehler (Code "_s + QString::number(int(error)) + u")."_s;
}
} // namespace
