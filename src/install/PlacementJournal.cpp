#include "install/PlacementJournal.h"

#include "platform/FileMoves.h"
#include "store/CacheFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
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

// The note's paths must be the hidden siblings placement makes next to its target, so that a
// damaged or planted note can never move or delete anything else.
bool isSiblingOf(const QString &path, const QString &target) {
    QFileInfo file(path);
    return file.fileName().startsWith(u'.') && file.absolutePath() == QFileInfo(target).absolutePath();
}
} // namespace

std::unique_ptr<PlacementJournal> PlacementJournal::begin(const QString &target, const QString &staged,
                                                          const QString &aside) {
    QString base = folder() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto lock = FileLock::tryLock(base + u".lock"_s);
    if (!lock)
        return nullptr;
    QSaveFile file(base + u".json"_s);
    if (!file.open(QIODevice::WriteOnly))
        return nullptr;
    QJsonObject note{{u"target"_s, target}, {u"staged"_s, staged}, {u"aside"_s, aside}};
    file.write(QJsonDocument(note).toJson(QJsonDocument::Compact));
    if (!file.commit())
        return nullptr;
    return std::unique_ptr<PlacementJournal>(new PlacementJournal(base, std::move(lock)));
}

PlacementJournal::~PlacementJournal() {
    QFile::remove(path + u".json"_s);
    lock.reset();
    QFile::remove(path + u".lock"_s);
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
        if (QFileInfo(target).isAbsolute() && isSiblingOf(staged, target) && isSiblingOf(aside, target)) {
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
