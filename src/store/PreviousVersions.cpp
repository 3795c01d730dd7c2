/*
 * Keeps replaced app bundles on disk, one folder per entry with randomly named slots inside. An
 * update asks newSlot for a place, moves the old bundle there and then calls commit, which settles
 * whether the new slot or the earlier one survives. scan and commit both recognise a filled slot
 * through bundleIn, so a slot without a real bundle counts as empty for both.
 */
#include "store/PreviousVersions.h"

#include "platform/CacheFiles.h"
#include "platform/FileMoves.h"
#include "platform/PlainNames.h"
#include "store/InstalledScan.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUuid>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace PreviousVersions {

namespace {
QString root() {
    return CacheFiles::folder() + u"/previous"_s;
}

QString entryFolder(const QString &id) {
    return PlainNames::childPath(root(), id);
}

QStringList slotsOf(const QString &id) {
    // An id that is not a plain name must not become part of a path; it simply has no slots.
    if (!PlainNames::isPlain(id))
        return {};
    QDir folder(entryFolder(id));
    const auto names = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        paths.append(folder.filePath(name));
    return paths;
}

// The bundle in a slot: its one real ".app" folder, never a link.
std::optional<QString> bundleIn(const QString &slot) {
    QDir folder(slot);
    const auto entries =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries)
        if (entry.fileName().endsWith(u".app"_s) && !entry.isSymLink())
            return entry.filePath();
    return std::nullopt;
}
} // namespace

QString newSlot(const QString &id) {
    QDir().mkpath(root());
    // Set on every call, because mkpath leaves the permissions of a folder that already exists
    // alone.
    QFile::setPermissions(root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString slot = entryFolder(id) + u'/' + QUuid::createUuid().toString(QUuid::Id128);
    QDir().mkpath(slot);
    return slot;
}

void commit(const QString &id, const QString &slot) {
    if (slot.isEmpty())
        return;
    // The caller commits after a failed placement too. If the old bundle never reached the slot,
    // only the empty slot goes and the copy kept earlier stays.
    if (!bundleIn(slot)) {
        FileMoves::removeTree(slot);
        return;
    }
    for (const QString &other : slotsOf(id))
        if (other != slot)
            FileMoves::removeTree(other);
}

QMap<QString, InstalledApp> scan(const CatalogTools &tools) {
    QMap<QString, InstalledApp> kept;
    if (!QFileInfo::exists(root()))
        return kept;
    for (const CatalogTool &tool : tools) {
        for (const QString &slot : slotsOf(tool.id)) {
            auto bundle = bundleIn(slot);
            if (!bundle)
                continue;
            if (auto app = InstalledScan::read(QUrl::fromLocalFile(*bundle))) {
                kept.insert(tool.id, *app);
                break;
            }
        }
    }
    return kept;
}

void remove(const QString &id) {
    if (PlainNames::isPlain(id))
        FileMoves::removeTree(entryFolder(id));
}

void removeAll() {
    if (QFileInfo::exists(root()))
        FileMoves::removeTree(root());
}

qint64 diskUsage() {
    qint64 total = 0;
    QDirIterator walk(root(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        struct stat info {};
        // lstat measures a link itself, not its target. st_blocks counts units of 512 bytes, so 8
        // blocks add 4096 bytes; an entry that cannot be read adds nothing.
        if (::lstat(QFile::encodeName(walk.next()).constData(), &info) == 0)
            total += qint64(info.st_blocks) * 512;
    }
    return total;
}

} // namespace PreviousVersions
