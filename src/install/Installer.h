#pragma once

#include "BuildConfig.h"
#include "install/Outcome.h"
#include "platform/Errors.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

// The steps that turn a downloaded archive into an app bundle in its folder. Stateless; each
// step returns or throws (a ToolboxError with the German text the user reads, or a PlatformError).
namespace Installer {

// Hashes the archive on the thread pool and compares with the expected digest in lower case;
// nothing is trimmed.
QCoro::Task<> verifyChecksum(QUrl archive, QString expectedDigest);
// Throws the German digest error unless the hex digest is the expected one (given in either case).
void checkDigest(const QString &actualHex, const QString &expectedDigest);
// Unpacks the ZIP archive into the folder on the thread pool, refusing anything unsafe. Setting
// `cancelled` stops it between entries (and between the blocks of a large one) with
// DownloadCancelled, the cancel the install flow reports.
QCoro::Task<> unzip(QUrl archive, QUrl destination, std::shared_ptr<const std::atomic<bool>> cancelled = {});
// The first ".app" entry directly inside the folder.
QUrl findApp(const QUrl &folder);
// Checks the bundle's signature; with a team, also the maker's anchor and that team.
void verifySignature(const QUrl &bundle, const std::optional<QString> &team,
                     const QString &anchorsPemFile = BuildConfig::trustAnchorFile());
// Puts the new bundle at the destination, setting the previous copy aside in the work folder and
// restoring it when the move fails. With keepOldAt, the replaced copy ends up there instead (the
// folder must exist), so that it can be put back later.
void place(const QUrl &bundle, const QUrl &destination, const QUrl &workFolder,
           const QString &keepOldAt = QString());
// The way out where the user's own folder would help, as the settings window, the panel and the
// command line show it: the one text of that hint.
QString userFolderHint();
// The text of an outcome's hint; empty for none.
QString hintText(Outcome::Hint hint);
// Whether this user may put new bundles into the folder: write in it, or create it where it is
// missing. The system folder is usually writable only for administrators.
bool canPlaceInto(const QString &folder);
// "Keine Schreibrechte für FOLDER."
QString noWriteAccessText(const QString &folder);
// A bundle cannot go into its folder for want of rights. Choosing the user's own folder helps
// only a new install headed elsewhere: an update stays where the old copy is.
struct NoWriteAccess : ToolboxError {
    NoWriteAccess(const QString &folder, bool userFolderHelps)
        : ToolboxError(noWriteAccessText(folder)), userFolderHelps(userFolderHelps) {}
    bool userFolderHelps;
};
// Throws NoWriteAccess unless the bundle can be put at the destination (a new one into its
// folder, an existing one replaced); called before anything is downloaded, and by `place`.
void checkCanPlace(const QString &destination);

// Lets the crash-safety tests stop a placement at each of its steps, and try the path taken where
// the filesystem cannot exchange two names.
struct PlacementProbe {
    enum class Step { staged, asideMoved, newMoved, exchanged };
    std::function<void(Step)> reached;
    bool allowExchange = true;
};
void setPlacementProbe(PlacementProbe probe);

// What unpacking may take before the signature has been checked: a small archive must not fill the
// disk. Refused beyond 100 times the archive's size (at least 1 GiB), 200,000 entries, or the
// free space of the target minus a reserve.
struct UnzipLimits {
    qint64 maxBytes = qint64(1) << 30;
    qint64 maxEntries = 200000;
    qint64 freeBytes = std::numeric_limits<qint64>::max();
    qint64 reserveBytes = qint64(64) << 20;
    static UnzipLimits forArchive(qint64 archiveSize, const QString &destination);
};

// The synchronous bodies of the two background steps, for tools and benchmarks.
void unzipNow(const QString &archive, const QString &destination,
              const std::atomic<bool> *cancelled = nullptr);
void unzipNow(const QString &archive, const QString &destination, const UnzipLimits &limits,
              const std::atomic<bool> *cancelled = nullptr);
QString sha256Hex(const QString &path);

} // namespace Installer
