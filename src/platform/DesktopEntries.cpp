#include "platform/DesktopEntries.h"

#include "platform/AppIcons.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
// Entries of earlier versions were named "quenlor-<bundle id>.desktop"; a hyphen together with
// dots in a desktop file ID makes desktop tools take it for a malformed D-Bus name. The next sync
// renames them.
const QString legacyPrefix = u"quenlor-"_s;
const QString suffix = u".desktop"_s;
const QString marker = u"X-Quenlor-Bundle="_s;
const QString fallbackIcon = u"application-x-executable"_s;
// No entry of ours is longer; a larger file is not ours.
constexpr qint64 maximumEntrySize = 64 * 1024;

// One of our entries on disk.
struct Existing {
    QString path;
    // The file name without ".desktop", which also names its icons.
    QString stem;
    QString text;
    QString bundlePath;
    // The bundle identifier of an entry named the old way; empty for the current names.
    QString legacyBundleId;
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

// Our entries: regular files with one of our names and our marker.
QList<Existing> ours() {
    QList<Existing> found;
    QDir folder(DesktopEntries::folder());
    const QString prefix = AppLauncher::fileStemPrefix();
    const auto files = folder.entryInfoList({prefix + u'*' + suffix, legacyPrefix + u'*' + suffix},
                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        QString name = file.fileName();
        Existing entry{file.filePath(), name.chopped(suffix.size()), {}, {}, {}};
        if (entry.stem.startsWith(legacyPrefix)) {
            entry.legacyBundleId = entry.stem.mid(legacyPrefix.size());
            if (!isPlainBundleId(entry.legacyBundleId))
                continue;
        } else if (entry.stem.size() <= prefix.size()) {
            continue;
        }
        entry.text = readSmall(file.filePath());
        entry.bundlePath = bundleOf(entry.text);
        if (!entry.bundlePath.isEmpty())
            found.append(entry);
    }
    return found;
}

bool write(const QString &path, const QString &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return !AtomicFile::write(path, text.toUtf8());
}

bool remove(const Existing &entry) {
    // The icons go first: a toolbox stopped in between leaves the entry, which the next look-up
    // removes together with anything left.
    AppIcons::remove(entry.stem);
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
    const QList<Existing> existing = ours();
    QSet<QString> seen;
    QSet<QString> keptIds;
    QSet<QString> keptStems;
    bool changed = false;
    for (const AppLauncher &launcher : wanted) {
        if (seen.contains(launcher.bundleId))
            continue;
        seen.insert(launcher.bundleId);
        const QString stem = launcher.fileStem();
        QString path = folder() + u'/' + stem + suffix;
        auto current = std::find_if(existing.cbegin(), existing.cend(),
                                    [&](const Existing &entry) { return entry.stem == stem; });
        QFileInfo file(path);
        // A file of that name without our marker, or a link, is another program's.
        if ((file.exists() || file.isSymLink()) && current == existing.cend())
            continue;
        keptIds.insert(launcher.bundleId);
        keptStems.insert(stem);
        // An entry that names its own icon, whose pictures are in place, stays without a look at
        // the picture: reading one loads the picture module, which most runs never need.
        if (current != existing.cend() && QFileInfo(launcher.iconFile).isFile() &&
            current->text == launcher.entryText(stem) && AppIcons::isInstalled(stem))
            continue;
        bool hasIcon = !launcher.iconFile.isEmpty() && AppIcons::canRead(launcher.iconFile);
        bool render = hasIcon && AppIcons::canRender(launcher.iconFile);
        // A vector icon that this process cannot draw keeps the pictures a graphical toolbox drew.
        bool keep = hasIcon && !render && AppIcons::isInstalled(stem);
        QString text = launcher.entryText(render || keep ? stem : fallbackIcon);
        if (current != existing.cend() && current->text == text)
            continue;
        if (!keep) {
            auto icons = render ? AppIcons::render(launcher.iconFile) : QMap<int, QByteArray>{};
            if (icons.isEmpty())
                text = launcher.entryText(fallbackIcon);
            AppIcons::install(stem, icons);
        }
        write(path, text);
        changed = true;
    }
    for (const Existing &entry : existing) {
        // An entry under its old name gives way to the one under the current name, and stays
        // while another program's file holds that name.
        const QString &legacyId = entry.legacyBundleId;
        bool replaced = !legacyId.isEmpty() && keptIds.contains(legacyId);
        if (!legacyId.isEmpty() && !replaced && seen.contains(legacyId))
            continue;
        if (!replaced && keptStems.contains(entry.stem))
            continue;
        if (!replaced && removal == Removal::bundleGone && QFileInfo::exists(entry.bundlePath))
            continue;
        changed = remove(entry) || changed;
    }
    if (changed)
        tellDesktop();
    return changed;
}

bool removeAll() {
    return sync({}, Removal::unwanted);
}

} // namespace DesktopEntries
