#include "platform/DesktopEntries.h"

#include "platform/AppIcons.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
const QString prefix = u"quenlor-"_s;
const QString suffix = u".desktop"_s;
const QString marker = u"X-Quenlor-Bundle="_s;
const QString fallbackIcon = u"application-x-executable"_s;
// No entry of ours is longer; a larger file is not ours.
constexpr qint64 maximumEntrySize = 64 * 1024;

// One of our entries on disk.
struct Existing {
    QString path;
    QString text;
    QString bundlePath;
};

QString readSmall(const QString &path) {
    QFile file(path);
    if (file.size() > maximumEntrySize || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The value of the marker line, with the string escapes undone.
QString bundleOf(const QString &text) {
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (!line.startsWith(marker))
            continue;
        QString value = line.mid(marker.size()).toString();
        value.replace(u"\\\\"_s, u"\\"_s);
        return value;
    }
    return {};
}

// Our entries by bundle identifier: regular files with our name and marker.
QMap<QString, Existing> ours() {
    QMap<QString, Existing> found;
    QDir folder(DesktopEntries::folder());
    const auto files =
        folder.entryInfoList({prefix + u'*' + suffix}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        QString name = file.fileName();
        QString id = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (!isPlainBundleId(id))
            continue;
        QString text = readSmall(file.filePath());
        QString bundle = bundleOf(text);
        if (!bundle.isEmpty())
            found.insert(id, {file.filePath(), text, bundle});
    }
    return found;
}

bool write(const QString &path, const QString &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool remove(const QString &id, const Existing &entry) {
    // The icons go first: a toolbox stopped in between leaves the entry, which the next look-up
    // removes together with anything left.
    AppIcons::remove(prefix + id);
    return QFile::remove(entry.path);
}

// Tells the desktop's caches of entries and icons, where the tools for it exist.
void tellDesktop() {
    QString database = QStandardPaths::findExecutable(u"update-desktop-database"_s);
    if (!database.isEmpty())
        QProcess::startDetached(database, {u"-q"_s, DesktopEntries::folder()});
    QString iconCache = QStandardPaths::findExecutable(u"gtk-update-icon-cache"_s);
    if (!iconCache.isEmpty() && QFileInfo::exists(AppIcons::themeFolder()))
        QProcess::startDetached(iconCache, {u"-q"_s, u"-t"_s, u"-f"_s, AppIcons::themeFolder()});
}
} // namespace

namespace DesktopEntries {

QString folder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/applications"_s;
}

bool sync(const QList<AppLauncher> &wanted, Removal removal) {
    QMap<QString, Existing> existing = ours();
    QSet<QString> kept;
    bool changed = false;
    for (const AppLauncher &launcher : wanted) {
        if (kept.contains(launcher.bundleId))
            continue;
        kept.insert(launcher.bundleId);
        QString path = folder() + u'/' + launcher.fileStem() + suffix;
        auto current = existing.constFind(launcher.bundleId);
        QFileInfo file(path);
        // A file of that name without our marker, or a link, is another program's.
        if ((file.exists() || file.isSymLink()) && current == existing.constEnd())
            continue;
        bool hasIcon = !launcher.iconFile.isEmpty() && AppIcons::canRead(launcher.iconFile);
        bool render = hasIcon && AppIcons::canRender(launcher.iconFile);
        // A vector icon that this process cannot draw keeps the pictures a graphical toolbox drew.
        bool keep = hasIcon && !render && AppIcons::isInstalled(launcher.fileStem());
        QString text = launcher.entryText(render || keep ? launcher.fileStem() : fallbackIcon);
        if (current != existing.constEnd() && current->text == text)
            continue;
        if (!keep) {
            auto icons = render ? AppIcons::render(launcher.iconFile) : QMap<int, QByteArray>{};
            if (icons.isEmpty())
                text = launcher.entryText(fallbackIcon);
            AppIcons::install(launcher.fileStem(), icons);
        }
        write(path, text);
        changed = true;
    }
    for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
        if (kept.contains(it.key()))
            continue;
        if (removal == Removal::bundleGone && QFileInfo::exists(it->bundlePath))
            continue;
        changed = remove(it.key(), *it) || changed;
    }
    if (changed)
        tellDesktop();
    return changed;
}

bool removeAll() {
    return sync({}, Removal::unwanted);
}

} // namespace DesktopEntries
