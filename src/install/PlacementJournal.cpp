#include "install/PlacementJournal.h"

#include "platform/ApplicationFolders.h"
#include "platform/AtomicFile.h"
#include "platform/CacheFiles.h"
#include "platform/FileMoves.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {
QString folder() {
    QString path = CacheFiles::folder() + u"/placements"_s;
    QDir().mkpath(path);
    return path;
}

bool exists(const QString &path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Folders that placement puts bundles into: the two applications folders and the one holding the
// toolbox's own bundle (where its own updates go).
QStringList placementFolders() {
    QStringList folders{QDir::cleanPath(ApplicationFolders::system()),
                        QDir::cleanPath(ApplicationFolders::user())};
    QString executables = QDir::cleanPath(QCoreApplication::applicationDirPath());
    if (executables.endsWith(u".app/Contents/MacOS"_s))
        folders.append(QFileInfo(QFileInfo(executables).absolutePath()).absolutePath());
    return folders;
}

// A note is acted on only when it names what placement itself would: an ".app" directly in one of
// those folders, and beside it the exact hidden names placement makes for the new and the old
// copy. Anything else is a damaged or planted note and must never move or delete a thing.
bool isPlacementNote(const QString &target, const QString &staged, const QString &aside) {
    QFileInfo file(target);
    if (!file.isAbsolute() || QDir::cleanPath(target) != target || !target.endsWith(u".app"_s) ||
        file.fileName().size() <= 4 || !placementFolders().contains(file.absolutePath()))
        return false;
    auto isSibling = [&](const QString &path, const QString &purpose) {
        QRegularExpression name(u"^\\."_s + QRegularExpression::escape(file.fileName()) + u"\\."_s + purpose +
                                u"-[0-9a-f]{8}$"_s);
        QFileInfo sibling(path);
        return QDir::cleanPath(path) == path && sibling.absolutePath() == file.absolutePath() &&
               name.match(sibling.fileName()).hasMatch();
    };
    return isSibling(staged, u"new"_s) && isSibling(aside, u"old"_s);
}
} // namespace

std::unique_ptr<PlacementJournal> PlacementJournal::begin(const QString &target, const QString &staged,
                                                          const QString &aside) {
    QString base = folder() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto lock = FileLock::tryLock(base + u".lock"_s);
    if (!lock)
        return nullptr;
    QJsonObject note{{u"target"_s, target}, {u"staged"_s, staged}, {u"aside"_s, aside}};
    if (AtomicFile::write(base + u".json"_s, QJsonDocument(note).toJson(QJsonDocument::Compact)))
        return nullptr;
    return std::unique_ptr<PlacementJournal>(new PlacementJournal(base, std::move(lock)));
}

PlacementJournal::~PlacementJournal() {
    QFile::remove(path + u".json"_s);
    lock.reset();
    QFile::remove(path + u".lock"_s);
}

bool PlacementJournal::anyInterrupted() {
    return !QDir(folder()).entryList({u"*.json"_s}, QDir::Files).isEmpty();
}

void PlacementJournal::recoverInterrupted() {
    QDir notes(folder());
    for (const QString &name : notes.entryList({u"*.json"_s}, QDir::Files)) {
        QString base = notes.filePath(name).chopped(5);
        auto lock = FileLock::tryLock(base + u".lock"_s);
        if (!lock)
            continue; // its placement is still running in another process
        QFile file(base + u".json"_s);
        QJsonObject note;
        if (file.open(QIODevice::ReadOnly))
            note = QJsonDocument::fromJson(file.read(64 * 1024)).object();
        file.close();
        QString target = note.value(u"target"_s).toString();
        QString staged = note.value(u"staged"_s).toString();
        QString aside = note.value(u"aside"_s).toString();
        if (!isPlacementNote(target, staged, aside)) {
            qWarning("Unbrauchbare Platzierungsnotiz %s verworfen.", qPrintable(base + u".json"_s));
        } else {
            // The old copy was set aside and the new one never arrived: put the old one back.
            if (!exists(target) && exists(aside))
                FileMoves::move(aside, target);
            // A first install stopped just before its last rename: the staged copy is complete.
            if (!exists(target) && exists(staged))
                FileMoves::move(staged, target);
            // Whatever is still beside the target is a leftover of the interrupted placement.
            if (exists(target)) {
                if (exists(aside))
                    FileMoves::removeTree(aside);
                if (exists(staged))
                    FileMoves::removeTree(staged);
            }
        }
        QFile::remove(base + u".json"_s);
        lock.reset();
        QFile::remove(base + u".lock"_s);
    }
}
