/*
 * Reads, writes and deletes one desktop entry that starts the program at login. The entry file is
 * the entire state, so enabling, disabling and asking all derive the same path anew and keep
 * nothing in memory. The functions that change it return an empty optional on success.
 */
#include "platform/LoginItem.h"

#include "BuildConfig.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntryText.h"
#include "platform/NetworkErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace LoginItem {

QString entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart/"_s +
           BuildConfig::bundleId() + u".desktop"_s;
}

bool isEnabled() {
    if (!QFile::exists(entryPath()))
        return false;
    QSettings entry(entryPath(), QSettings::IniFormat);
    // A missing Hidden key reads as an empty string, so the entry counts as enabled; just the
    // exact text "true" turns it off.
    return entry.value(u"Desktop Entry/Hidden"_s).toString() != u"true"_s;
}

QString quotedExec(const QString &executable) {
    return DesktopEntryText::execArgument(executable);
}

std::optional<QString> enable(const QString &executable) {
    QString path = entryPath();
    QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists, so enabling twice is harmless.
    if (!QDir().mkpath(folder))
        return u"Der Ordner „"_s + folder + u"“ konnte nicht angelegt werden."_s;
    QString text = u"[Desktop Entry]\n"
                   u"Type=Application\n"
                   u"Name=Quenlor Toolbox\n"
                   u"Comment=Installiert, aktualisiert und startet die Quenlor-Apps\n"
                   u"Exec="_s +
                   quotedExec(executable) +
                   u"\n"
                   u"Icon=quenlor-toolbox\n"
                   u"Terminal=false\n"
                   u"X-GNOME-Autostart-enabled=true\n"_s;
    return AtomicFile::write(path, text.toUtf8());
}

std::optional<QString> disable() {
    QString path = entryPath();
    // An entry that is already gone counts as success.
    if (!QFile::exists(path))
        return std::nullopt;
    if (!QFile::remove(path))
        return describeFileError(path, errno ? errno : EACCES);
    return std::nullopt;
}

} // namespace LoginItem
