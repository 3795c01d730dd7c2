#pragma once

#include "install/Download.h"
#include "install/ZipDirectory.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>

// An update that fetches only what changed: the new archive is put together from the unchanged
// entries of the kept archive of the installed version and byte ranges of the new archive.
//
// Never thrown for a cancel (that is DownloadCancelled). Anything else that keeps a delta from
// working ends in this: the caller then downloads the whole archive as usual, without telling
// the user. `reason` is for the log.
struct DeltaUnavailable : std::exception {
    explicit DeltaUnavailable(QString reason) : reason(std::move(reason)), text(this->reason.toUtf8()) {}
    const char *what() const noexcept override { return text.constData(); }
    QString reason;
    QByteArray text;
};

namespace Delta {

// One piece of the new archive, at `at` for `length` bytes: copied from the kept archive at
// `from`, or fetched from the new one when `from` is -1.
struct Piece {
    qint64 at = 0;
    qint64 length = 0;
    qint64 from = -1;
    bool fetched() const { return from < 0; }
    bool operator==(const Piece &) const = default;
};

struct Plan {
    qint64 size = 0;     // of the new archive
    qint64 heldFrom = 0; // the bytes from here to the end are at hand already (its end records)
    QList<Piece> pieces; // in order, covering [0, heldFrom) without gaps
    qint64 fetchBytes = 0;
    qint64 copyBytes = 0;
    // The new archive's entries whose data is copied, with dataOffset where the copy puts it:
    // their local headers are fetched, and checked once the archive is whole.
    QList<ZipDirectory::Entry> copied;
};

// Fetch ranges closer than this are fetched as one, with what lies between.
constexpr qint64 defaultCoalesce = 4096;

// Matches each entry of the new archive with the kept archive's entry of the same name, CRC-32,
// sizes and compression method, and lays out the new archive as pieces. Only an entry's data is
// copied: its local header (and data descriptor) is fetched, because the packer may write other
// times or extra fields there even for identical data, and the one round trip this saves is not
// worth a guess. The copy assumes the new local header has the kept one's length; the header
// check after assembly confirms it. `kept` must come from ZipDirectory::readFile.
Plan plan(const ZipDirectory::Directory &newer, const ZipDirectory::Directory &kept, qint64 heldFrom,
          qint64 coalesce = defaultCoalesce);

// Checks that every copied entry's local header in the assembled archive names the entry and
// ends where its copied data starts. Throws DeltaUnavailable.
void checkAssembled(const QString &path, const Plan &plan);

struct Options {
    qint64 coalesce = defaultCoalesce;
    // Ranges in one request (a common server default answers more with the whole file), and the
    // longest Range header (servers refuse long request headers).
    int rangesPerRequest = 200;
    qint64 rangeHeaderBytes = 6000;
    // A server that answers one range per request gets at most this many more requests: the
    // ranges closest together are fetched as one, with what lies between.
    int singleRangeRequests = 100;
};

struct Result {
    qint64 size = 0;         // of the assembled archive
    qint64 networkBytes = 0; // body bytes that came over the network (or were read from a mirror)
    qint64 copiedBytes = 0;  // taken from the kept archive
    int requests = 0;
    bool singleRanges = false; // the server answered one range per request
};

// Assembles the archive at `source` into `destination` (created 0600, replaced when present)
// from `keptArchive` and ranges of the source. First the last 64 KiB (more when the central
// directory is larger) with `Range: bytes=-65536`; then the needed ranges, several per request
// while the server answers multipart/byteranges, else one per request, each with If-Range on the
// first answer's validator. A local source (a file URL) is read the same way from the file.
//
// The result is not trusted here: the caller checks the SHA-256 of the whole destination exactly
// as after a full download. Progress counts bytes over the network against the bytes needed.
// The bounds of `limits` apply (sizes, the idle and speed rules); a cancel through the callbacks
// throws DownloadCancelled; everything else throws DeltaUnavailable, and the destination is then
// removed.
QCoro::Task<Result> fetch(NetworkPool *network, QUrl source, QString keptArchive, QString destination,
                          Download::Limits limits, Download::Callbacks callbacks, Options options = {});

// Reads a whole multipart/byteranges body as the fetcher does while it streams in, fed in pieces of
// `piece` bytes: each part's bytes go to `write` at their offset. Returns the parts as [from, to);
// throws DeltaUnavailable on anything that does not follow the format or breaks a bound (a part
// of another total, headers over 8 KiB, text after the closing delimiter, a body that ends early).
QList<std::pair<qint64, qint64>> readByteranges(QByteArrayView body, const QByteArray &boundary, qint64 total,
                                                const std::function<void(qint64, QByteArrayView)> &write,
                                                qint64 piece);

// The one call for the install pipeline in place of Download::toFile: a delta from the kept archive
// when one is given and exists and no partial full download waits beside the destination;
// otherwise, or when the delta is unavailable, the usual resumable download (its progress then
// starts again from 0). A cancel passes through as DownloadCancelled; the caller checks the
// SHA-256 either way. With the setting `deltaUpdates` off the caller passes no kept archive.
QCoro::Task<> toFile(NetworkPool *network, QUrl source, QString keptArchive, QString destination,
                     Download::Limits limits, Download::Callbacks callbacks);

} // namespace Delta
