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
// check after assembly confirms it. With `wholeRecords` (for a server that answers one range per
// request) an entry whose central fields, time included, and record length are the kept one's is
// copied whole, local header and data descriptor too: then only what changed is left to fetch,
// and the digest of the result still decides. `kept` must come from ZipDirectory::readFile.
Plan plan(const ZipDirectory::Directory &newer, const ZipDirectory::Directory &kept, qint64 heldFrom,
          qint64 coalesce = defaultCoalesce, bool wholeRecords = false);

// Checks that every copied entry's local header in the assembled archive names the entry and
// ends where its copied data starts. Throws DeltaUnavailable.
void checkAssembled(const QString &path, const Plan &plan);

struct Options {
    qint64 coalesce = defaultCoalesce;
    // Ranges in one request (a common server default answers more with the whole file), and the
    // longest Range header (servers refuse long request headers).
    int rangesPerRequest = 200;
    qint64 rangeHeaderBytes = 6000;
    // A server that answers one range per request: ranges whose gap is smaller than what a
    // request costs (its headers and round trip, as bytes) are fetched as one, and at most this
    // many requests are sent (the ranges closest together are merged until they fit).
    qint64 requestBytes = 16 * 1024;
    int singleRangeRequests = 100;
    // A delta that would bring more than this share of the archive is not made: the whole
    // archive costs little more and is checked the same way.
    double wholeShare = 0.8;
};

struct Result {
    qint64 size = 0;         // of the assembled archive
    qint64 networkBytes = 0; // body bytes that came over the network (or were read from a mirror)
    qint64 copiedBytes = 0;  // taken from the kept archive
    int requests = 0;
    bool singleRanges = false; // the server answered one range per request
    bool resumed = false;      // continued what an interrupted attempt left
};

// Assembles the archive at `source` into `destination` (created 0600) from `keptArchive` and ranges
// of the source. First a HEAD asks how the server answers two ranges (a server that answers none
// costs no body this way); then the last 64 KiB (more when the central directory is larger, up to
// 32 MiB) with `Range: bytes=-65536`; the plan is priced, and one that would cost more than
// `wholeShare` of the archive is not made; then the needed ranges, several per request while the
// server answers multipart/byteranges, else one per request, each with If-Range on the first
// answer's validator. A local source (a file URL) is read the same way from the file.
//
// The destination and its plan (Download::deltaStatePath) survive an interruption: a dropped,
// stalled or crawling connection throws DownloadInterrupted, a cancel DownloadCancelled, and the
// next call with the same source and kept archive fetches only the ranges still missing.
//
// The result is not trusted here: the caller checks the SHA-256 of the whole destination exactly
// as after a full download. Progress counts bytes over the network against what the priced plan
// needs, and never goes back. The bounds of `limits` apply; everything else that keeps a delta from
// working throws DeltaUnavailable, and the destination and its plan are then removed.
QCoro::Task<Result> fetch(NetworkPool *network, QUrl source, QString keptArchive, QString destination,
                          Download::Limits limits, Download::Callbacks callbacks, Options options = {});

} // namespace Delta
