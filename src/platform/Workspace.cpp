#include "platform/Workspace.h"

#include "platform/CreationMask.h"
#include "platform/NetworkErrors.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace {
// Starts a program detached with the mask the user started the toolbox with, not the toolbox's
// own stricter one. The program's path is handed to the shell as a value, never as a word.
bool startWithUserMask(const QString &program, const QStringList &arguments, const QString &folder = {}) {
    QString mask = QString::number(CreationMask::user() & 0777, 8);
    return QProcess::startDetached(
        u"/bin/sh"_s,
        QStringList{u"-c"_s, u"umask "_s + mask + u"; exec \"$0\" \"$@\""_s, program} + arguments, folder);
}
} // namespace

// Swaps only the scheme; host, path and query stay, and other links pass unchanged.
QUrl DesktopWorkspace::browsable(const QUrl &url) {
    if (url.scheme() != u"macappstore"_s)
        return url;
    QUrl page = url;
    page.setScheme(u"https"_s);
    return page;
}

void DesktopWorkspace::openUrl(const QUrl &url) {
    // Pages only: the addresses are checked where they come in; this is the last line.
    QUrl page = browsable(url);
    if (page.scheme() != u"https"_s && page.scheme() != u"http"_s)
        return;
    startWithUserMask(u"xdg-open"_s, {page.toString(QUrl::FullyEncoded)});
}

std::optional<QString> DesktopWorkspace::launchApplication(const QString &bundlePath,
                                                           const QString &program) {
    if (!startWithUserMask(program, {}, bundlePath))
        return u"„"_s + program + u"“ konnte nicht ausgeführt werden."_s;
    return std::nullopt;
}

std::optional<QString> DesktopWorkspace::selectFile(const QString &path) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    // The second argument is the startup ID, left empty.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Blocks the calling thread for up to 3 seconds. An error reply or a timeout falls through
        // to the folder handler below.
        QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return std::nullopt;
    }
    // Without that interface, the desktop's handler for folders opens the parent folder. When
    // there is none, xdg-open would fail silently; ask first so that the user hears of it.
    QString folder = QFileInfo(path).absolutePath();
    auto noFileManager = [&]() -> QString {
        return u"Kein Dateimanager hat geantwortet. Der Ordner ist „"_s + folder + u"“."_s;
    };
    if (QStandardPaths::findExecutable(u"xdg-open"_s).isEmpty())
        return noFileManager();
    QProcess query;
    query.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, u"inode/directory"_s});
    // xdg-mime prints the name of the default handler; empty output means that none is set. A
    // program that cannot be started also fails in waitForFinished.
    if (!query.waitForFinished(3000) || query.exitCode() != 0 ||
        query.readAllStandardOutput().trimmed().isEmpty())
        return noFileManager();
    if (!QProcess::startDetached(u"xdg-open"_s, {folder}))
        return noFileManager();
    return std::nullopt;
}

std::optional<QString> DesktopWorkspace::moveToTrash(const QString &path) {
    QFile item(path);
    // Cleared so that a failure that sets no error number is not explained by an older one; it
    // then stays 0 and EPERM is reported.
    errno = 0;
    if (item.moveToTrash())
        return std::nullopt;
    // Taken before the file checks below, which may change errno.
    int error = errno;
    // exists() follows links and is false for a dangling one, which is still an item; only when
    // the link is absent too is the item reported as missing.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return describeFileError(path, ENOENT);
    // The library's text is English; the error number it leaves behind says what happened.
    return u"In den Papierkorb legen fehlgeschlagen. "_s + describeFileError(path, error ? error : EPERM);
}
