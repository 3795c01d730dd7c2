#include "platform/Workspace.h"

#include "platform/NetworkErrors.h"
#include "platform/PropertyList.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>

using namespace Qt::StringLiterals;

QUrl DesktopWorkspace::browsable(const QUrl &url) {
    if (url.scheme() != u"macappstore"_s)
        return url;
    QUrl page = url;
    page.setScheme(u"https"_s);
    return page;
}

void DesktopWorkspace::openUrl(const QUrl &url) {
    QProcess::startDetached(u"xdg-open"_s, {browsable(url).toString(QUrl::FullyEncoded)});
}

std::optional<QString> DesktopWorkspace::launchApplication(const QString &bundlePath) {
    auto info = PropertyList::readTextDictionary(bundlePath + u"/Contents/Info.plist"_s);
    QString executable = info ? info->value(u"CFBundleExecutable"_s) : QString();
    if (executable.isEmpty() || executable.contains(u'/'))
        return u"Das Programm im Bundle ist nicht angegeben."_s;
    QString program = bundlePath + u"/Contents/MacOS/"_s + executable;
    QFileInfo file(program);
    if (!file.exists())
        return describeFileError(program, ENOENT);
    if (!file.isExecutable())
        return u"„"_s + program + u"“ ist nicht ausführbar."_s;
    if (!QProcess::startDetached(program, {}, bundlePath))
        return u"„"_s + program + u"“ konnte nicht ausgeführt werden."_s;
    return std::nullopt;
}

void DesktopWorkspace::selectFile(const QString &path) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return;
    }
    QProcess::startDetached(u"xdg-open"_s, {QFileInfo(path).absolutePath()});
}

std::optional<QString> DesktopWorkspace::moveToTrash(const QString &path) {
    QFile item(path);
    if (item.moveToTrash())
        return std::nullopt;
    if (!QFileInfo::exists(path))
        return describeFileError(path, ENOENT);
    return u"„"_s + path + u"“ konnte nicht in den Papierkorb gelegt werden: "_s + item.errorString();
}
