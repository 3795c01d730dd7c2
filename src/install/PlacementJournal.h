#pragma once

#include "platform/FileLock.h"

#include <QString>
#include <memory>

// A note of a placement under way, so that a process killed in the middle of it leaves nothing
// half done: the next start puts the old copy back when the new one never arrived, and clears
// what is left over otherwise. Each note lives in "placements/" in the cache folder and is
// locked while its placement runs, so that a start never touches another process's placement.
class PlacementJournal {
public:
    // Writes the note before anything moves; nothing when it cannot be written.
    static std::unique_ptr<PlacementJournal> begin(const QString &target, const QString &staged,
                                                   const QString &aside);
    // The placement ended (in whatever way it reported): the note goes.
    ~PlacementJournal();
    PlacementJournal(const PlacementJournal &) = delete;
    PlacementJournal &operator=(const PlacementJournal &) = delete;

    // Finishes or undoes every placement whose process ended without removing its note.
    static void recoverInterrupted();
    // Whether a placement left a note that recoverInterrupted would act on.
    static bool anyInterrupted();

private:
    PlacementJournal(QString path, std::unique_ptr<FileLock> lock)
        : path(std::move(path)), lock(std::move(lock)) {}
    QString path;
    std::unique_ptr<FileLock> lock;
};
