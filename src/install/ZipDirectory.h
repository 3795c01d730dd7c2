#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <exception>

// The central directory of a ZIP archive, read with strict bounds: from a local file, or from the
// last bytes of an archive on a server and then the directory's own range. Only what an update
// needs to tell unchanged entries is kept; the archive is unpacked elsewhere.
namespace ZipDirectory {

// The same bound as unpacking: more entries than this and the archive is refused.
constexpr qint64 maximumEntries = 200000;
// The most bytes a central directory may have (200,000 entries with long names and extras).
constexpr qint64 maximumDirectoryBytes = qint64(256) << 20;
// What a reader asks for first from the end of an archive: the end record with the longest
// comment, plus room for the zip64 record and locator.
constexpr qint64 tailBytes = 65536;

// A record that breaks a bound or does not parse; `what` says which, for the log.
struct Malformed : std::exception {
    explicit Malformed(QString reason) : reason(std::move(reason)), text(this->reason.toUtf8()) {}
    const char *what() const noexcept override { return text.constData(); }
    QString reason;
    QByteArray text;
};

struct Entry {
    QByteArray name;
    quint32 crc32 = 0;
    quint64 compressedSize = 0;
    quint64 size = 0;
    quint16 method = 0;
    quint16 flags = 0;
    quint32 modified = 0; // the DOS time and date, as stored
    quint64 localOffset = 0;
    // Where the compressed data starts, after the local header; -1 when the local header was not
    // read (an archive on a server).
    qint64 dataOffset = -1;
};

// Where the central directory lies, from the end records.
struct Location {
    qint64 archiveSize = 0;
    qint64 offset = 0;  // of the central directory
    qint64 size = 0;    // its bytes
    qint64 entries = 0; // as the end record counts them
    // The first byte of the end records (the zip64 record when there is one): the directory
    // ends exactly there.
    qint64 endRecords = 0;
    bool zip64 = false;
};

struct Directory {
    Location location;
    QList<Entry> entries; // in the order of the directory
};

// Finds the end records in the last bytes of an archive (`tail` holds the bytes from
// archiveSize - tail.size() to the end). When the zip64 record lies before the tail, returns
// a location whose endRecords is that record's offset and whose entries are 0, with `needFrom`
// set: read from there and ask again. Throws Malformed.
struct Located {
    Location location;
    qint64 needFrom = -1;
};
Located locate(QByteArrayView tail, qint64 archiveSize);

// Parses the central directory's bytes (exactly location.size of them). Throws Malformed on any
// bound broken: entry count, lengths, sizes and offsets inside the archive, entries overlapping.
Directory parse(QByteArrayView directory, const Location &location);

// Reads a local archive's central directory and every local header, so that each entry knows
// where its data starts. Throws Malformed, also when the file cannot be read.
Directory readFile(const QString &path);

// The length of the local header at the start of `bytes` (30 + name + extra), after checking
// its signature and that it names the entry with the entry's method and flags; -1 when it
// does not.
qint64 localHeaderLength(QByteArrayView bytes, const Entry &entry);

} // namespace ZipDirectory
