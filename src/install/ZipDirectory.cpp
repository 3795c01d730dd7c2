/*
 * Finds and reads a ZIP archive's central directory and refuses whatever does not add up. Control
 * runs from the end of the archive backwards: locate finds the end records in the last bytes and
 * may ask for more through needFrom, parse turns the directory's bytes into entries, and
 * localHeaderLength tells where an entry's data begins. readFile runs these steps in that order on
 * a local file. No state outlives a call; the Location from locate carries the bounds the later
 * steps rely on, so parse must get the one its bytes belong to.
 */
#include "install/ZipDirectory.h"

#include "platform/Errors.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace ZipDirectory {

namespace {
constexpr quint32 endSignature = 0x06054b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 centralSignature = 0x02014b50;
constexpr quint32 localSignature = 0x04034b50;
// Lengths of the fixed parts only. Names, extra fields and comments follow them and are added
// where a record is read.
constexpr qint64 endLength = 22;
constexpr qint64 locatorLength = 20;
constexpr qint64 zip64EndLength = 56;
constexpr qint64 centralLength = 46;
constexpr qint64 localLength = 30;

[[noreturn]] void malformed(const QString &reason) {
    throw Malformed(reason);
}

// Little-endian: the bytes 34 12 give 0x1234. The uchar casts keep a byte of 0x80 or more from
// being sign-extended. The caller must have checked that both bytes lie inside the view.
quint16 u16(QByteArrayView bytes, qint64 at) {
    return quint16(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8);
}
quint32 u32(QByteArrayView bytes, qint64 at) {
    // The high half is widened before the shift; a quint16 would be promoted to a signed int, and
    // 16 more bits could run into its sign.
    return quint32(u16(bytes, at)) | quint32(u16(bytes, at + 2)) << 16;
}
quint64 u64(QByteArrayView bytes, qint64 at) {
    return quint64(u32(bytes, at)) | quint64(u32(bytes, at + 4)) << 32;
}

// A value read from a record as an offset or size: must fit the archive.
qint64 within(quint64 value, qint64 archiveSize, const char *what) {
    // Compared unsigned, before the cast: a stored value of 2^63 or more would turn negative as
    // qint64 and slip under the bound.
    if (value > quint64(archiveSize))
        malformed(QString::fromLatin1(what) + u" beyond the archive"_s);
    return qint64(value);
}
} // namespace

Located locate(QByteArrayView tail, qint64 archiveSize) {
    if (archiveSize < endLength || tail.size() < endLength || tail.size() > archiveSize)
        malformed(u"too short for an end record"_s);
    // Positions in the tail plus tailStart are positions in the archive; records hold the latter,
    // the reads below need the former.
    const qint64 tailStart = archiveSize - tail.size();
    // The end record is the last one whose comment reaches exactly to the end of the archive.
    qint64 end = -1;
    // Searched backwards, and no further than the longest comment a 16-bit length can give.
    for (qint64 at = tail.size() - endLength; at >= 0 && tail.size() - at <= endLength + 0xffff; --at) {
        // The signature alone could also occur inside a comment, so the stored comment length must
        // fit too: in a tail of 100 bytes a record at 70 with a comment of 8 counts, as 70 + 22 +
        // 8 = 100.
        if (u32(tail, at) == endSignature && at + endLength + u16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        malformed(u"no end record"_s);
    if (u16(tail, end + 4) != 0 || u16(tail, end + 6) != 0 || u16(tail, end + 8) != u16(tail, end + 10))
        malformed(u"archive spans several disks"_s);

    Location location;
    location.archiveSize = archiveSize;
    location.entries = u16(tail, end + 10);
    quint64 size = u32(tail, end + 12), offset = u32(tail, end + 16);
    location.endRecords = tailStart + end;

    bool hasLocator = end >= locatorLength && u32(tail, end - locatorLength) == zip64LocatorSignature;
    // A field filled with ones means that the real value stands in the zip64 record.
    bool needsZip64 = location.entries == 0xffff || size == 0xffffffff || offset == 0xffffffff;
    if (needsZip64 && !hasLocator) {
        // The locator may lie just before the bytes at hand.
        if (end < locatorLength && tailStart + end >= locatorLength)
            return Located{Location{.archiveSize = archiveSize, .endRecords = tailStart + end},
                           tailStart + end - locatorLength};
        malformed(u"zip64 values without a zip64 locator"_s);
    }
    if (hasLocator) {
        // The locator lies directly before the end record, so its place follows from `end` without
        // a search.
        qint64 locator = end - locatorLength;
        if (u32(tail, locator + 4) != 0 || u32(tail, locator + 16) != 1)
            malformed(u"zip64 archive spans several disks"_s);
        qint64 record = within(u64(tail, locator + 8), archiveSize, "zip64 end record");
        if (record + zip64EndLength > tailStart + locator)
            malformed(u"zip64 end record overlaps its locator"_s);
        // The record starts before the bytes at hand. Once the caller has read from `record` to
        // the end, tailStart equals `record` and `at` below is 0.
        if (record < tailStart)
            return Located{Location{.archiveSize = archiveSize, .endRecords = record}, record};
        qint64 at = record - tailStart;
        if (u32(tail, at) != zip64EndSignature)
            malformed(u"no zip64 end record where the locator points"_s);
        // The record's own length counts from after its first 12 bytes; it ends at the locator.
        if (u64(tail, at + 4) != quint64(locator - at - 12))
            malformed(u"zip64 end record's length does not reach its locator"_s);
        if (u32(tail, at + 16) != 0 || u32(tail, at + 20) != 0 || u64(tail, at + 24) != u64(tail, at + 32))
            malformed(u"zip64 archive spans several disks"_s);
        quint64 entries64 = u64(tail, at + 32);
        // Checked while still unsigned, so that the cast below cannot change the value.
        if (entries64 > quint64(maximumEntries))
            malformed(u"more entries than allowed"_s);
        // The short count must agree unless it is the 0xffff placeholder.
        if (location.entries != 0xffff && quint64(location.entries) != entries64)
            malformed(u"end records disagree on the entry count"_s);
        location.entries = qint64(entries64);
        // With a locator present, size and offset come from the zip64 record even when the 32-bit
        // fields held no placeholder.
        size = u64(tail, at + 40);
        offset = u64(tail, at + 48);
        // The directory must now end at the zip64 record, which comes before the classic end
        // record.
        location.endRecords = record;
        location.zip64 = true;
    }
    if (location.entries > maximumEntries)
        malformed(u"more entries than allowed"_s);
    // Both values are bounded by the archive size first, so their sum below cannot overflow.
    location.size = within(size, archiveSize, "directory size");
    location.offset = within(offset, archiveSize, "directory offset");
    if (location.size > maximumDirectoryBytes)
        malformed(u"directory larger than allowed"_s);
    // Strict: the directory ends where the end records start, with nothing before the archive.
    if (location.offset + location.size != location.endRecords)
        malformed(u"directory does not end at the end records"_s);
    // Each entry takes at least 46 bytes, so 10 entries in a directory of 400 bytes are refused
    // here, before parse reserves room for them.
    if (location.size < location.entries * centralLength)
        malformed(u"directory too small for its entries"_s);
    return Located{location, -1};
}

Directory parse(QByteArrayView bytes, const Location &location) {
    if (bytes.size() != location.size)
        malformed(u"directory bytes of the wrong length"_s);
    Directory directory{location, {}};
    directory.entries.reserve(location.entries);
    // Every entry needs at least its local header and its data before the next one.
    struct Span {
        qint64 from, to;
    };
    QList<Span> spans;
    spans.reserve(location.entries);
    qint64 at = 0;
    for (qint64 index = 0; index < location.entries; ++index) {
        // The fixed part must be there in full before any field of it is read; the u16 and u32
        // calls below rely on this.
        if (at + centralLength > bytes.size() || u32(bytes, at) != centralSignature)
            malformed(u"entry %1 is no central record"_s.arg(index));
        qint64 nameLength = u16(bytes, at + 28), extraLength = u16(bytes, at + 30),
               commentLength = u16(bytes, at + 32);
        // Three 16-bit lengths on top of a position in the directory cannot overflow a qint64.
        qint64 next = at + centralLength + nameLength + extraLength + commentLength;
        if (next > bytes.size())
            malformed(u"entry %1 runs past the directory"_s.arg(index));
        if (nameLength == 0)
            malformed(u"entry %1 has no name"_s.arg(index));
        Entry entry;
        entry.flags = u16(bytes, at + 8);
        entry.method = u16(bytes, at + 10);
        entry.modified = u32(bytes, at + 12);
        entry.crc32 = u32(bytes, at + 16);
        entry.compressedSize = u32(bytes, at + 20);
        entry.size = u32(bytes, at + 24);
        quint32 disk = u16(bytes, at + 34);
        entry.localOffset = u32(bytes, at + 42);
        entry.name = bytes.sliced(at + centralLength, nameLength).toByteArray();

        // Values that do not fit 32 bits stand in the zip64 extra field, in this order.
        bool zip64Size = entry.size == 0xffffffff, zip64Compressed = entry.compressedSize == 0xffffffff,
             zip64Offset = entry.localOffset == 0xffffffff, zip64Disk = disk == 0xffff;
        QByteArrayView extra = bytes.sliced(at + centralLength + nameLength, extraLength);
        bool sawZip64 = false;
        for (qint64 field = 0; field < extra.size();) {
            // One to three bytes left over cannot hold an id and a length, so they are refused
            // rather than skipped.
            if (field + 4 > extra.size())
                malformed(u"entry %1 has a torn extra field"_s.arg(index));
            quint16 id = u16(extra, field), length = u16(extra, field + 2);
            if (field + 4 + length > extra.size())
                malformed(u"entry %1 has an extra field past its end"_s.arg(index));
            // Only the first zip64 field counts; a later one is stepped over like any unknown id.
            if (id == 0x0001 && !sawZip64) {
                sawZip64 = true;
                qint64 value = field + 4, limit = field + 4 + length;
                // Takes the next 8 bytes and moves on. Only values with a placeholder are stored,
                // so when just the offset has one, it stands first in the field.
                auto take64 = [&](quint64 &target) {
                    if (value + 8 > limit)
                        malformed(u"entry %1 has a short zip64 field"_s.arg(index));
                    target = u64(extra, value);
                    value += 8;
                };
                if (zip64Size)
                    take64(entry.size);
                if (zip64Compressed)
                    take64(entry.compressedSize);
                if (zip64Offset)
                    take64(entry.localOffset);
                if (zip64Disk) {
                    if (value + 4 > limit)
                        malformed(u"entry %1 has a short zip64 field"_s.arg(index));
                    disk = u32(extra, value);
                }
            }
            field += 4 + length;
        }
        if ((zip64Size || zip64Compressed || zip64Offset || zip64Disk) && !sawZip64)
            malformed(u"entry %1 lacks its zip64 field"_s.arg(index));
        if (disk != 0)
            malformed(u"entry %1 lies on another disk"_s.arg(index));
        // Bounded by the directory's start, not the archive's end: headers and data must lie
        // before the directory. It also keeps the sum below from overflowing.
        qint64 localOffset = within(entry.localOffset, location.offset, "local header");
        qint64 compressed = within(entry.compressedSize, location.offset, "compressed size");
        // The least room the entry can take, as its local extra field is not known yet: offset
        // 100, a name of 5 and 20 compressed bytes give 100 + 30 + 5 + 20 = 155.
        qint64 least = localOffset + localLength + nameLength + compressed;
        if (least > location.offset)
            malformed(u"entry %1 runs into the directory"_s.arg(index));
        spans.append(Span{localOffset, least});
        directory.entries.append(std::move(entry));
        at = next;
    }
    // The entry count and the directory's size must lead to the same end.
    if (at != bytes.size())
        malformed(u"directory has bytes after its last entry"_s);
    // The directory may list entries in another order than their data. Once sorted by start,
    // comparing neighbours is enough; two entries with the same offset overlap as well, since no
    // span is empty.
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.from < b.from; });
    for (qsizetype i = 1; i < spans.size(); ++i)
        if (spans[i].from < spans[i - 1].to)
            malformed(u"entries overlap"_s);
    return directory;
}

qint64 localHeaderLength(QByteArrayView bytes, const Entry &entry) {
    // The bytes need to reach only to the end of the name; the extra field is counted from its
    // stored length and not read.
    if (bytes.size() < localLength || u32(bytes, 0) != localSignature)
        return -1;
    qint64 nameLength = u16(bytes, 26), extraLength = u16(bytes, 28);
    // Sizes and checksum are not compared: a local header may leave them to a descriptor after the
    // data, and the directory's values are used.
    if (u16(bytes, 6) != entry.flags || u16(bytes, 8) != entry.method || nameLength != entry.name.size())
        return -1;
    if (bytes.size() < localLength + nameLength || bytes.sliced(localLength, nameLength) != entry.name)
        return -1;
    return localLength + nameLength + extraLength;
}

Directory readFile(const QString &path) {
    // The kept archive may lie in a folder others can write (a mirror): never through a link, and
    // a FIFO in its place is refused instead of blocking the read.
    QFile file;
    // A failed open becomes Malformed, so callers have one exception type to handle.
    try {
        RegularFile::open(file, path, RegularFile::Links::refused);
    } catch (const PlatformError &) {
        malformed(u"cannot open the archive"_s);
    }
    qint64 archiveSize = file.size();
    auto readAt = [&](qint64 offset, qint64 length) {
        QByteArray bytes;
        // A short read counts as a failure, so the parsers get exactly the length they were
        // promised.
        if (!file.seek(offset) || (bytes = file.read(length)).size() != length)
            malformed(u"cannot read the archive"_s);
        return bytes;
    };
    qint64 tailLength = std::min(archiveSize, tailBytes);
    Located found = locate(readAt(archiveSize - tailLength, tailLength), archiveSize);
    // Two rounds suffice: one may be needed to reach the locator, one more to reach the zip64
    // record it points to.
    for (int round = 0; round < 2 && found.needFrom >= 0; ++round)
        found = locate(readAt(found.needFrom, archiveSize - found.needFrom), archiveSize);
    if (found.needFrom >= 0)
        malformed(u"end records cannot be found"_s);
    Directory directory = parse(readAt(found.location.offset, found.location.size), found.location);
    for (Entry &entry : directory.entries) {
        // parse has shown that header and name end before the directory, so this read stays in
        // front of it.
        qint64 headerRoom = std::min<qint64>(localLength + entry.name.size(),
                                             found.location.offset - qint64(entry.localOffset));
        qint64 length = localHeaderLength(readAt(qint64(entry.localOffset), headerRoom), entry);
        if (length < 0)
            malformed(u"local header of %1 does not match its directory entry"_s.arg(
                QString::fromUtf8(entry.name)));
        entry.dataOffset = qint64(entry.localOffset) + length;
        // Checked again because the local extra field, which parse could not count, moves the data
        // further back.
        if (entry.dataOffset + qint64(entry.compressedSize) > found.location.offset)
            malformed(u"data of %1 runs into the directory"_s.arg(QString::fromUtf8(entry.name)));
    }
    return directory;
}

} // namespace ZipDirectory
