#include "install/Installer.h"

#include "install/PlacementJournal.h"
#include "platform/ApplicationFolders.h"
#include "platform/Errors.h"
#include "platform/FileMoves.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
bool exists(const QString &path) {
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

Installer::PlacementProbe &probe() {
    static Installer::PlacementProbe current;
    return current;
}

void reached(Installer::PlacementProbe::Step step) {
    if (probe().reached)
        probe().reached(step);
}
} // namespace

QString Installer::userFolderHint() {
    return u"Mit „Benutzer-Programme“ in den Einstellungen (auf der Kommandozeile: quenlor-toolbox config "
           u"installLocation user) kommen neue Apps in den eigenen Ordner ~/Applications."_s;
}

QString Installer::hintText(Outcome::Hint hint) {
    switch (hint) {
    case Outcome::Hint::userFolder:
        return userFolderHint();
    case Outcome::Hint::none:
        break;
    }
    return {};
}

QString Installer::noWriteAccessText(const QString &folder) {
    return u"Keine Schreibrechte für "_s + folder + u"."_s;
}

namespace {
bool userFolderHelps(const QString &target) {
    return !exists(target) && QDir(QFileInfo(target).absolutePath()) != QDir(ApplicationFolders::user());
}
} // namespace

void Installer::checkCanPlace(const QString &destination) {
    QString target = QDir::cleanPath(destination);
    QString parent = QFileInfo(target).absolutePath();
    if (!canPlaceInto(parent))
        throw NoWriteAccess(parent, userFolderHelps(target));
}

bool Installer::canPlaceInto(const QString &folder) {
    QString existing = QDir::cleanPath(folder);
    while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    return ::access(QFile::encodeName(existing).constData(), W_OK | X_OK) == 0;
}

void Installer::setPlacementProbe(PlacementProbe value) {
    probe() = std::move(value);
}

// The new bundle first moves (or is copied) into a hidden name in the destination folder. Then it
// is swapped with the old copy in one step where the filesystem can; otherwise the old copy is
// renamed aside and the new one renamed in, undoing the first rename when the second fails. A
// journal note covers the whole placement, so that a process killed at any step leaves a complete
// copy, old or new, once the next start has read the note.
void Installer::place(const QUrl &bundle, const QUrl &destination, const QUrl &workFolder,
                      const QString &keepOldAt) {
    QString target = QDir::cleanPath(destination.toLocalFile());
    QString parent = QFileInfo(target).absolutePath();
    bool existed = exists(target);
    bool helps = userFolderHelps(target);
    auto noPermission = [&] { return NoWriteAccess(parent, helps); };
    if (!QDir().mkpath(parent)) {
        // A missing system folder that this user may not create (only an administrator can make
        // /Applications) is a question of rights like any other, with the same way out.
        if (!canPlaceInto(parent))
            throw noPermission();
        throw PlatformError(u"Der Ordner „"_s + parent + u"“ konnte nicht angelegt werden."_s);
    }
    QString backup = !keepOldAt.isEmpty()
                         ? keepOldAt
                         : workFolder.toLocalFile() + u"/vorherige-"_s + QFileInfo(target).fileName();

    QString staged = FileMoves::hiddenSibling(target, u"new"_s);
    QString aside = FileMoves::hiddenSibling(target, u"old"_s);
    auto journal = PlacementJournal::begin(target, staged, aside);
    if (FileMoves::move(bundle.toLocalFile(), staged) != 0)
        throw noPermission();
    reached(PlacementProbe::Step::staged);

    if (!existed) {
        if (FileMoves::move(staged, target) != 0) {
            FileMoves::move(staged, bundle.toLocalFile());
            throw noPermission();
        }
        return;
    }

    // The old copy ends up in the work folder (or where it is to be kept), or is removed when it
    // cannot be moved there.
    auto retire = [&](const QString &old) {
        if (FileMoves::move(old, backup) != 0)
            FileMoves::removeTree(old);
    };
    int swapped = probe().allowExchange ? FileMoves::exchange(staged, target) : EINVAL;
    if (swapped == 0) {
        reached(PlacementProbe::Step::exchanged);
        retire(staged);
        return;
    }
    if (FileMoves::move(target, aside) != 0) {
        FileMoves::move(staged, bundle.toLocalFile());
        throw noPermission();
    }
    reached(PlacementProbe::Step::asideMoved);
    if (FileMoves::move(staged, target) != 0) {
        if (!exists(target))
            FileMoves::move(aside, target);
        FileMoves::move(staged, bundle.toLocalFile());
        throw noPermission();
    }
    reached(PlacementProbe::Step::newMoved);
    retire(aside);
}
