/*
 * Checks a download that rebuilds a new zip archive from the ranges that changed and the bytes of
 * an archive kept on disk. Small archives are built in memory with known offsets and altered to
 * test parsing and planning. Larger ones are written to the temporary folder and read back through
 * a local HTTP server, nginx or a file URL. init() gives each test a fresh server and fresh paths,
 * so a test writes the two archives first, then sets the route, then runs the fetch. Results are
 * judged by the assembled bytes, the request and byte counts, and the progress reports.
 */
#include "ZipWriter.h"
#include "catalog/Fetcher.h"
#include "install/DeltaDownload.h"
#include "install/HttpRanges.h"
#include "install/InstallJob.h"
#include "install/VerifiedArchive.h"
#include "install/ZipDirectory.h"
#include "platform/Sha256.h"
#include "support/FixtureServer.h"
#include "support/LocalNginx.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// The reflected CRC-32 that zip records carry, worked out bit by bit without a table. It starts
// from all ones and is inverted at the end; the characters 123456789 give 0xcbf43926.
quint32 crc32Of(QByteArrayView data) {
    quint32 crc = 0xffffffff;
    for (char byte : data) {
        crc ^= uchar(byte);
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Overwrites bytes in place, low byte first: 0x0403 at offset 5 leaves 03 at 5 and 04 at 6. The
// positions must already exist, since nothing here grows the array, and bits above the lowest 16
// are dropped.
void put16(QByteArray &bytes, qint64 at, quint32 value) {
    bytes[at] = char(value);
    bytes[at + 1] = char(value >> 8);
}
void put32(QByteArray &bytes, qint64 at, quint32 value) {
    put16(bytes, at, value & 0xffff);
    put16(bytes, at + 2, value >> 16);
}
void put64(QByteArray &bytes, qint64 at, quint64 value) {
    put32(bytes, at, quint32(value));
    put32(bytes, at + 4, quint32(value >> 32));
}
// The le functions make new bytes to append while an archive is built; the put functions patch an
// archive that is finished.
QByteArray le16(quint32 value) {
    QByteArray bytes(2, 0);
    put16(bytes, 0, value);
    return bytes;
}
QByteArray le32(quint32 value) {
    QByteArray bytes(4, 0);
    put32(bytes, 0, value);
    return bytes;
}
QByteArray le64(quint64 value) {
    QByteArray bytes(8, 0);
    put64(bytes, 0, value);
    return bytes;
}

// A small archive written byte by byte, so that every field can be set and broken: entries are
// stored as given (the method is only a number here), optionally with zip64 records.
struct Item {
    QByteArray name;
    QByteArray data;
    quint16 method = 0;
};
struct Built {
    // The offsets below point into these bytes, so a mutation has to keep the length of whatever
    // it changes before the position it patches next.
    QByteArray bytes;
    qint64 directory = 0;     // offset of the central directory
    QList<qint64> central;    // offset of each central record
    qint64 end = 0;           // offset of the end record
    qint64 zip64Record = -1;  // offset of the zip64 end record
    qint64 zip64Locator = -1; // offset of its locator
};

// Writes the local entries, then the central directory, then the zip64 records if asked for, then
// the end record. The order matters because each later part stores offsets and sizes of earlier
// ones, which are read from the length written so far.
Built build(const QList<Item> &items, bool zip64 = false, const QByteArray &comment = {}) {
    Built built;
    QList<qint64> locals;
    for (const Item &item : items) {
        locals.append(built.bytes.size());
        // The fixed part is 30 bytes, with the name right behind it and the data behind the name.
        // Both size fields hold the same value because the data is stored as given. An entry with
        // a 10-byte name and 3 bytes of data takes 43 bytes.
        built.bytes += le32(0x04034b50) + le16(20) + le16(0) + le16(item.method) + le32(0) +
                       le32(crc32Of(item.data)) + le32(item.data.size()) + le32(item.data.size()) +
                       le16(item.name.size()) + le16(0) + item.name + item.data;
    }
    built.directory = built.bytes.size();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        built.central.append(built.bytes.size());
        // 0xffffffff in a 32-bit field says that the real value is in the zip64 extra field, so
        // small entries can exercise the zip64 path too.
        quint32 size = zip64 ? 0xffffffff : quint32(item.data.size());
        // Field id 1 and length 24, followed by three 64-bit values: both sizes, then the local
        // offset. With its 4-byte head the field takes 28 bytes, and the offset starts 20 bytes
        // into it.
        QByteArray extra =
            zip64 ? le16(1) + le16(24) + le64(item.data.size()) + le64(item.data.size()) + le64(locals[i])
                  : QByteArray();
        // The fixed part is 46 bytes. The mutations rely on its layout: compressed size at 20,
        // uncompressed size at 24, name length at 28, extra length at 30, local offset at 42, name
        // at 46.
        built.bytes += le32(0x02014b50) + le16(20) + le16(20) + le16(0) + le16(item.method) + le32(0) +
                       le32(crc32Of(item.data)) + le32(size) + le32(size) + le16(item.name.size()) +
                       le16(extra.size()) + le16(0) + le16(0) + le16(0) + le32(0) +
                       le32(zip64 ? 0xffffffff : quint32(locals[i])) + item.name + extra;
    }
    qint64 directorySize = built.bytes.size() - built.directory;
    if (zip64) {
        built.zip64Record = built.bytes.size();
        // The length field holds 44 because it leaves out the signature and itself, 12 bytes, of
        // the 56-byte record. The entry counts lie at 24 and 32.
        built.bytes += le32(0x06064b50) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) +
                       le64(items.size()) + le64(items.size()) + le64(directorySize) + le64(built.directory);
        built.zip64Locator = built.bytes.size();
        built.bytes += le32(0x07064b50) + le32(0) + le64(built.zip64Record) + le32(1);
    }
    built.end = built.bytes.size();
    // With zip64 the count, size and offset in the end record all carry their all-ones marker, and
    // the real values stand in the zip64 record.
    quint32 count = zip64 ? 0xffff : quint32(items.size());
    built.bytes += le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
                   le32(zip64 ? 0xffffffff : quint32(directorySize)) +
                   le32(zip64 ? 0xffffffff : quint32(built.directory)) + le16(comment.size()) + comment;
    return built;
}

// Files with repeatable contents: two calls with the same arguments give equal bytes, so a test
// can change one copy and know exactly what differs. The data depends on the index, so
// neighbouring files are not alike.
QList<Item> items(int count, int size = 6000) {
    QList<Item> list;
    for (int i = 0; i < count; ++i) {
        QByteArray data(size, Qt::Uninitialized);
        for (int j = 0; j < size; ++j)
            data[j] = char((i * 31 + j * 7 + j / 13) % 251);
        list.append(Item{"App.app/Contents/file" + QByteArray::number(i), data});
    }
    return list;
}

// Locates and parses a whole archive held in memory; throws Malformed.
ZipDirectory::Directory directoryOf(const QByteArray &bytes, qint64 tail = -1) {
    // A tail of 30 on an archive of 515 bytes starts at 485, as a reader would see it that had
    // fetched just the last bytes. A negative tail, or one longer than the archive, gives the
    // whole of it.
    qint64 from = tail < 0 ? 0 : std::max<qint64>(0, bytes.size() - tail);
    QByteArray held = bytes.mid(from);
    ZipDirectory::Located found = ZipDirectory::locate(held, bytes.size());
    // needFrom is zero or more while the reader needs bytes from further back. The new piece runs
    // from there to the end of the archive, and the rounds are bounded so that a reader that keeps
    // asking cannot hang the test.
    for (int round = 0; round < 3 && found.needFrom >= 0; ++round) {
        held = bytes.mid(found.needFrom);
        found = ZipDirectory::locate(held, bytes.size());
    }
    QByteArray directory = bytes.mid(found.location.offset, found.location.size);
    return ZipDirectory::parse(directory, found.location);
}

// A file that cannot be opened reads as empty, so callers that compare two files should also know
// that one of them has contents.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The new archive put together from the plan, in memory: what the fetcher writes to disk.
QByteArray assemble(const Delta::Plan &plan, const QByteArray &kept, const QByteArray &newer) {
    QByteArray out;
    // Pieces have to follow one another without a gap or overlap. A break returns a short text
    // instead of an archive, which then fails the caller's size comparison.
    for (const Delta::Piece &piece : plan.pieces) {
        if (piece.at != out.size())
            return "gap at " + QByteArray::number(piece.at);
        // A fetched piece has the same offset in the new archive and in the result. A copied one
        // has its own offset in the kept archive, because entries move when something before them
        // grows or is inserted.
        out += piece.fetched() ? newer.mid(piece.at, piece.length) : kept.mid(piece.from, piece.length);
    }
    // From heldFrom on, the bytes came with the end of the new archive, so the pieces must stop
    // exactly there.
    if (out.size() != plan.heldFrom)
        return "short";
    return out + newer.mid(plan.heldFrom);
}

// An app as libarchive packs it: files of compressible text, some changed by the seed.
QList<ZipEntry> appEntries(int files, int size, const QList<int> &changed = {}, const QString &renamed = {}) {
    QList<ZipEntry> entries;
    entries.append(ZipEntry{ZipEntry::Type::folder, u"Demo.app"_s, {}, {}, 0755});
    for (int i = 0; i < files; ++i) {
        QByteArray data;
        // The seed depends on the file number and on whether it is listed as changed: file 7 uses
        // 55433, or 55434 when changed. Unchanged files therefore come out identical in separate
        // calls.
        QRandomGenerator random(quint32(i * 7919 + (changed.contains(i) ? 1 : 0)));
        while (data.size() < size)
            data += "line " + QByteArray::number(random.bounded(100000)) + " of file " +
                    QByteArray::number(i) + '\n';
        QString name = u"Demo.app/Contents/Resources/file%1.txt"_s.arg(i);
        if (i == 0 && !renamed.isEmpty())
            name = renamed;
        // The text loop stops after the line that passes the limit, so the data is cut to give
        // changed and unchanged files the same size.
        entries.append(ZipEntry{ZipEntry::Type::file, name, data.left(size), {}, 0644});
    }
    return entries;
}

using Mutation = std::function<void(Built &)>;
} // namespace

// Test data columns hold these types, which therefore have to be known to the meta-type system.
// The macro must stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Mutation)
Q_DECLARE_METATYPE(Item)

// Updates that fetch only what changed: the central-directory reader with hostile records, the
// planner, and the fetcher against the fixture server and a local folder.
class DeltaTest : public QObject {
    Q_OBJECT

    NetworkPool network;
    // Replaced by init(), and once more within resumes() to start with new request and byte
    // counts.
    std::unique_ptr<FixtureServer> server;
    QString kept, newer, destination;
    QList<std::pair<qint64, qint64>> progress;
    Download::Limits limits{.idleTimeout = 5s, .maximumBytes = 64 << 20};

    // Both archives have the same names and file sizes, and differ only in the contents of the
    // files listed in changed.
    void writeArchives(const QList<int> &changed, int files = 40, int size = 60000) {
        writeZip(kept, appEntries(files, size));
        writeZip(newer, appEntries(files, size, changed));
    }

    // The caller sets just what is special about the reply, such as a dropped connection or single
    // ranges; body, range support and validator are filled in here. The body is read now, so the
    // new archive has to be written before this call.
    void serve(FixtureServer::Reply reply = {}) {
        reply.body = contents(newer);
        reply.ranges = true;
        reply.headers.append(std::pair<QByteArray, QByteArray>("ETag", "\"new-1\""));
        server->route(u"/Demo.zip"_s, reply);
    }

    QCoro::Task<Delta::Result> fetch(QUrl source, std::function<void(std::function<void()>)> started = {},
                                     Delta::Options options = {}) {
        // Reports of an earlier run would break the checks that progress never goes back.
        progress.clear();
        Download::Callbacks callbacks{.progress =
                                          [this](qint64 received, qint64 total) {
                                              progress.append({received, total});
                                          },
                                      .started = started};
        return Delta::fetch(&network, source, kept, destination, limits, callbacks, options);
    }

    // The result, or the exception's type and reason.
    struct Outcome {
        std::optional<Delta::Result> result;
        QString failure;
    };
    // Turns the exceptions of a fetch into text, so that a test can compare the way it ended. The
    // prefixes are part of the checks: unavailable() expects "unavailable: " and resumes() expects
    // "other: " or "cancelled".
    Outcome run(QUrl source, std::function<void(std::function<void()>)> started = {},
                Delta::Options options = {}) {
        // The task is a parameter, not a capture: a coroutine keeps its parameters in its own
        // frame, while captures live in the lambda object.
        auto outcome = [](QCoro::Task<Delta::Result> task) -> QCoro::Task<Outcome> {
            try {
                co_return Outcome{co_await task, {}};
            } catch (const DeltaUnavailable &error) {
                co_return Outcome{std::nullopt, u"unavailable: "_s + error.reason};
            } catch (const DownloadCancelled &) {
                co_return Outcome{std::nullopt, u"cancelled"_s};
            } catch (const std::exception &error) {
                // Handlers are tried in order, so the general one comes last.
                co_return Outcome{std::nullopt, u"other: "_s + QString::fromUtf8(error.what())};
            }
        };
        return waitForTask(outcome(fetch(source, started, options)));
    }

private Q_SLOTS:
    // Runs before each data row, so rows cannot see one another's routes, counters, files or
    // limits.
    void init() {
        // The library's complaints about a reply aborted after it failed (an error status to a
        // range request, say) must not reach standard error.
        QTest::failOnWarning(QRegularExpression(u"^QNetworkReply"_s));
        testEnvironment().reset();
        server = std::make_unique<FixtureServer>();
        QDir().mkpath(testEnvironment().temp());
        kept = testEnvironment().temp() + u"/kept.zip"_s;
        newer = testEnvironment().temp() + u"/new.zip"_s;
        destination = testEnvironment().temp() + u"/assembled.zip"_s;
        // Set again because the "too large" row of unavailable() puts a bound on the expected
        // size, which would otherwise reach the rows after it.
        limits = Download::Limits{.idleTimeout = 5s, .maximumBytes = 64 << 20};
    }

    void directory_data() {
        QTest::addColumn<bool>("zip64");
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<qint64>("tail");
        QTest::addColumn<int>("entries"); // -1: refused as malformed

        // A data row takes values of exactly the column's type. That is why lambdas are wrapped in
        // Mutation and the tail is written as qint64(-1) rather than -1.
        Mutation none = [](Built &) {};
        QTest::newRow("plain") << false << QByteArray() << none << qint64(-1) << 3;
        QTest::newRow("comment") << false << QByteArray("built by the maker") << none << qint64(-1) << 3;
        QTest::newRow("zip64") << true << QByteArray() << none << qint64(-1) << 3;
        // The zip64 record lies before the last bytes read: the reader asks for more.
        QTest::newRow("zip64, short tail") << true << QByteArray() << none << qint64(30) << 3;
        QTest::newRow("no end record")
            << false << QByteArray() << Mutation([](Built &b) { put32(b.bytes, b.end, 0x01020304); })
            << qint64(-1) << -1;
        // Offset 20 of the end record is the comment length: it claims 40 bytes where one follows.
        QTest::newRow("comment longer than the file")
            << false << QByteArray("x") << Mutation([](Built &b) { put16(b.bytes, b.end + 20, 40); })
            << qint64(-1) << -1;
        QTest::newRow("several disks")
            << false << QByteArray() << Mutation([](Built &b) { put16(b.bytes, b.end + 4, 1); }) << qint64(-1)
            << -1;
        // Offsets 8 and 10 hold the entry count twice. Both are changed together, so the two still
        // agree and the mismatch is with the records themselves.
        QTest::newRow("count above what is there") << false << QByteArray() << Mutation([](Built &b) {
            put16(b.bytes, b.end + 8, 4);
            put16(b.bytes, b.end + 10, 4);
        }) << qint64(-1) << -1;
        // Two records take 129 of the directory's 185 bytes, which leaves 56 bytes that the count
        // does not explain.
        QTest::newRow("count below what is there") << false << QByteArray() << Mutation([](Built &b) {
            put16(b.bytes, b.end + 8, 2);
            put16(b.bytes, b.end + 10, 2);
        }) << qint64(-1) << -1;
        QTest::newRow("more entries than allowed") << true << QByteArray() << Mutation([](Built &b) {
            put64(b.bytes, b.zip64Record + 24, 200001);
            put64(b.bytes, b.zip64Record + 32, 200001);
        }) << qint64(-1) << -1;
        QTest::newRow("directory offset beyond the file")
            << false << QByteArray() << Mutation([](Built &b) { put32(b.bytes, b.end + 16, 0x7fffffff); })
            << qint64(-1) << -1;
        // One byte less than the real size leaves a gap between the directory and the end record.
        QTest::newRow("directory not ending at the end record")
            << false << QByteArray()
            << Mutation([](Built &b) { put32(b.bytes, b.end + 12, quint32(b.end - b.directory - 1)); })
            << qint64(-1) << -1;
        QTest::newRow("name past the directory")
            << false << QByteArray()
            << Mutation([](Built &b) { put16(b.bytes, b.central.last() + 28, 0xffff); }) << qint64(-1) << -1;
        QTest::newRow("empty name") << false << QByteArray() << Mutation([](Built &b) {
            // The name's 28 bytes become an unknown extra field of the same length.
            put16(b.bytes, b.central[1] + 28, 0);
            // With 4 bytes of field head and 24 of contents the 28 bytes are filled exactly. The
            // record keeps its length and the next one is still found, so the empty name is the
            // sole thing to refuse.
            put16(b.bytes, b.central[1] + 30, 28);
            b.bytes.replace(b.central[1] + 46, 4, QByteArray(le16(0xcafe) + le16(24)));
        }) << qint64(-1) << -1;
        // Here the local header would start at 138, and its 30 fixed bytes would run past 148,
        // where the directory begins.
        QTest::newRow("local header inside the directory") << false << QByteArray() << Mutation([](Built &b) {
            put32(b.bytes, b.central[2] + 42, quint32(b.directory - 10));
        }) << qint64(-1) << -1;
        // The second entry now points at offset 0, where the first one lies.
        QTest::newRow("overlapping entries")
            << false << QByteArray() << Mutation([](Built &b) { put32(b.bytes, b.central[1] + 42, 0); })
            << qint64(-1) << -1;
        QTest::newRow("compressed size beyond the file")
            << false << QByteArray()
            << Mutation([](Built &b) { put32(b.bytes, b.central[0] + 20, 0x7ffffff0); }) << qint64(-1) << -1;
        // The marker sends the reader to a zip64 field, but this record has no extra field at all.
        QTest::newRow("zip64 value without its field")
            << false << QByteArray()
            << Mutation([](Built &b) { put32(b.bytes, b.central[0] + 24, 0xffffffff); }) << qint64(-1) << -1;
        // 46 fixed bytes, the 9 of "Demo.app/" and 2 for the field id lead to the field's length.
        // 16 bytes have room for two of the three values the record refers to.
        QTest::newRow("short zip64 field")
            << true << QByteArray()
            << Mutation([](Built &b) { put16(b.bytes, b.central[0] + 46 + 9 + 2, 16); }) << qint64(-1) << -1;
        // 46 fixed bytes, the 10 of "Demo.app/x", 4 of field head and 16 for the two sizes lead to
        // the local offset, which becomes 2 to the power of 40.
        QTest::newRow("zip64 offset beyond the directory") << true << QByteArray() << Mutation([](Built &b) {
            put64(b.bytes, b.central[2] + 46 + 10 + 4 + 16, quint64(1) << 40);
        }) << qint64(-1) << -1;
        QTest::newRow("zip64 locator beyond the file") << true << QByteArray() << Mutation([](Built &b) {
            put64(b.bytes, b.zip64Locator + 8, quint64(1) << 40);
        }) << qint64(-1) << -1;
        QTest::newRow("zip64 record of the wrong length")
            << true << QByteArray() << Mutation([](Built &b) { put64(b.bytes, b.zip64Record + 4, 200); })
            << qint64(-1) << -1;
        // The end record now gives a count of 2 instead of the marker, while the zip64 record
        // still says 3.
        QTest::newRow("end records disagree") << true << QByteArray() << Mutation([](Built &b) {
            put16(b.bytes, b.end + 8, 2);
            put16(b.bytes, b.end + 10, 2);
        }) << qint64(-1) << -1;
    }

    void directory() {
        QFETCH(bool, zip64);
        QFETCH(QByteArray, comment);
        QFETCH(Mutation, mutation);
        QFETCH(qint64, tail);
        QFETCH(int, entries);
        QList<Item> three{
            {"Demo.app/", {}}, {"Demo.app/Contents/Info.plist", "<plist/>"}, {"Demo.app/x", "xyz"}};
        Built built = build(three, zip64, comment);
        // Applied after the build, because the mutations use the offsets recorded by it.
        mutation(built);
        if (entries < 0) {
            QVERIFY_THROWS_EXCEPTION(ZipDirectory::Malformed, directoryOf(built.bytes, tail));
            return;
        }
        ZipDirectory::Directory directory = directoryOf(built.bytes, tail);
        QCOMPARE(directory.entries.size(), entries);
        QCOMPARE(directory.location.zip64, zip64);
        QCOMPARE(directory.entries[1].name, QByteArray("Demo.app/Contents/Info.plist"));
        QCOMPARE(directory.entries[2].size, quint64(3));
        QCOMPARE(directory.entries[2].crc32, crc32Of("xyz"));
        // The first entry takes 30 + 9 bytes and the second 30 + 28 + 8, so the third local header
        // starts at 105.
        QCOMPARE(directory.entries[2].localOffset, quint64(30 + 9 + 30 + 28 + 8));

        // The same from a file, with every local header read.
        writeFile(kept, built.bytes);
        ZipDirectory::Directory fromFile = ZipDirectory::readFile(kept);
        // Behind the header at 105 come its 30 fixed bytes and the 10-byte name, so the data
        // starts at 145. This offset needs the local header, whose name and extra lengths decide
        // it.
        QCOMPARE(fromFile.entries[2].dataOffset, qint64(30 + 9 + 30 + 28 + 8 + 30 + 10));
    }

    // A local header that does not name its central entry makes the kept archive unusable.
    void keptArchiveChecked() {
        Built built = build(items(3));
        // Offset 30 is the first letter of the first entry's local name. The central directory
        // still has the old name, so the two disagree while both remain well formed.
        built.bytes[30] = 'X';
        writeFile(kept, built.bytes);
        QVERIFY_THROWS_EXCEPTION(ZipDirectory::Malformed, ZipDirectory::readFile(kept));
    }

    void planning_data() {
        QTest::addColumn<QList<Item>>("after");
        QTest::addColumn<qint64>("coalesce");
        QTest::addColumn<QList<int>>("copied"); // indices of the new archive's entries

        const QList<Item> before = items(6);
        QList<Item> one = before;
        // One byte changes and the size does not, so the checksum is what tells this entry from
        // the kept one.
        one[2].data[100] = 'x';
        QTest::newRow("unchanged") << before << Delta::defaultCoalesce << QList<int>{0, 1, 2, 3, 4, 5};
        QTest::newRow("1 of 6 changed") << one << Delta::defaultCoalesce << QList<int>{0, 1, 3, 4, 5};
        QList<Item> all = before;
        for (Item &item : all)
            item.data[0] = '!';
        QTest::newRow("all changed") << all << Delta::defaultCoalesce << QList<int>{};
        QList<Item> renamed = before;
        renamed[4].name = "App.app/Contents/moved";
        QTest::newRow("renamed") << renamed << Delta::defaultCoalesce << QList<int>{0, 1, 2, 3, 5};
        QList<Item> method = before;
        // Checksum, sizes and name all stay the same here; the method alone keeps the entry from
        // being copied.
        method[1].method = 8;
        QTest::newRow("other method") << method << Delta::defaultCoalesce << QList<int>{0, 2, 3, 4, 5};
        QList<Item> grown = before;
        grown[3].data += "more";
        // The new entry takes 30 + 20 + 9000 bytes, so old entry 1 moves from 6052 to 15102 and is
        // still copied. The grown file was number 3 and is number 4 after the insertion, which is
        // why 4 is missing from the list.
        grown.insert(1, Item{"App.app/Contents/new", QByteArray(9000, 'n')});
        QTest::newRow("grown and inserted") << grown << Delta::defaultCoalesce << QList<int>{0, 2, 3, 5, 6};
        // Copies shorter than the coalescing distance between two fetched ranges are fetched.
        // Every copy here lies between two fetched local headers; the last one borders the held end.
        QTest::newRow("one changed, wide coalescing") << one << qint64(7000) << QList<int>{5};
    }

    void planning() {
        QFETCH(QList<Item>, after);
        QFETCH(qint64, coalesce);
        QFETCH(QList<int>, copied);
        QByteArray old = build(items(6)).bytes, fresh = build(after).bytes;
        writeFile(kept, old);
        ZipDirectory::Directory newDirectory = directoryOf(fresh);
        // The directory and what follows it count as held already, so the plan has to account just
        // for the entries before it.
        qint64 heldFrom = newDirectory.location.offset;
        Delta::Plan plan = Delta::plan(newDirectory, ZipDirectory::readFile(kept), heldFrom, coalesce);

        QStringList names, expected;
        for (const auto &entry : plan.copied)
            names.append(QString::fromUtf8(entry.name));
        for (int index : copied)
            expected.append(QString::fromUtf8(after[index].name));
        QCOMPARE(names, expected);
        // Fetched and copied bytes together fill the range from 0 to heldFrom, with nothing left
        // out or counted twice.
        QCOMPARE(plan.fetchBytes + plan.copyBytes, heldFrom);
        // Two fetched pieces side by side should have been one range. Copied pieces may be
        // neighbours, since they can come from separate places in the kept archive.
        for (qsizetype i = 1; i < plan.pieces.size(); ++i)
            QVERIFY(plan.pieces[i].fetched() != plan.pieces[i - 1].fetched() || !plan.pieces[i].fetched());
        QByteArray assembled = assemble(plan, old, fresh);
        QCOMPARE(assembled.size(), fresh.size());
        QVERIFY(assembled == fresh);

        // checkAssembled() works on the file, so the bytes have to be on disk first.
        writeFile(destination, assembled);
        Delta::checkAssembled(destination, plan);
        // A local header that differs from the kept one's length is caught.
        if (!plan.copied.isEmpty()) {
            QByteArray shifted = assembled;
            // Offset 28 of a local header is the length of its extra field. Going from 0 to 4
            // would make the data start 4 bytes later than the plan assumes.
            put16(shifted, qint64(plan.copied.first().localOffset) + 28, 4);
            writeFile(destination, shifted);
            QVERIFY_THROWS_EXCEPTION(DeltaUnavailable, Delta::checkAssembled(destination, plan));
        }
    }

    // End to end against the fixture server: the assembled file is the new archive, byte for byte.
    void fetchesChangedEntries_data() {
        QTest::addColumn<bool>("singleRangeOnly");
        QTest::addColumn<QList<int>>("changed");
        QTest::addColumn<int>("singleRangeRequests");
        // A limit of 100 single requests is far above what these rows need, so it plays no part
        // until the last row lowers it to 3.
        QTest::newRow("multipart, 1 changed") << false << QList<int>{7} << 100;
        QTest::newRow("multipart, 3 changed") << false << QList<int>{0, 20, 39} << 100;
        QTest::newRow("one range per request") << true << QList<int>{7, 8} << 100;
        // Fewer requests allowed than ranges needed: the closest ones are merged.
        QTest::newRow("one range per request, merged") << true << QList<int>{7, 30} << 3;
    }

    void fetchesChangedEntries() {
        QFETCH(bool, singleRangeOnly);
        QFETCH(QList<int>, changed);
        QFETCH(int, singleRangeRequests);
        writeArchives(changed);
        serve(FixtureServer::Reply{.singleRangeOnly = singleRangeOnly});
        // Few ranges per request, so that one fetch needs several requests.
        Outcome outcome =
            run(server->url(u"/Demo.zip"_s), {},
                Delta::Options{.rangesPerRequest = 8, .singleRangeRequests = singleRangeRequests});
        QVERIFY2(outcome.result, qPrintable(outcome.failure));
        const Delta::Result &result = *outcome.result;

        QByteArray expected = contents(newer);
        // Size and bytes are compared with the archive on the server, so a wrong offset in either
        // a copy or a fetched part shows up here.
        QCOMPARE(result.size, expected.size());
        QVERIFY(contents(destination) == expected);
        QCOMPARE(QFile::permissions(destination), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadUser | QFileDevice::WriteUser);
        QCOMPARE(result.singleRanges, singleRangeOnly);
        // The count kept by the fetch has to match what the server sent, including the headers
        // between the parts of a multipart answer.
        QCOMPARE(result.networkBytes, server->bytesSent(u"/Demo.zip"_s));
        QVERIFY2(result.networkBytes < expected.size() / 4, qPrintable(QString::number(result.networkBytes)));
        QVERIFY(result.requests >= 2);
        // The end, then at most the allowed single ones.
        if (singleRangeOnly)
            QVERIFY(result.requests <= 1 + singleRangeRequests);

        // A HEAD asks how ranges are answered; the first request asks for the end; every later one
        // names its validator.
        const auto requests = server->received();
        // The two ranges leave out byte 1 and so are not adjacent, which lets the answer show
        // whether the server sends several ranges at once.
        QCOMPARE(requests.first().headers.value("range"), QByteArray("bytes=0-0,2-2"));
        QCOMPARE(requests[1].headers.value("range"), QByteArray("bytes=-65536"));
        QVERIFY(!requests[1].headers.contains("if-range"));
        // If-Range ties the later ranges to the archive whose end was read, so bytes of another
        // build cannot be mixed in.
        for (qsizetype i = 2; i < requests.size(); ++i)
            QCOMPARE(requests[i].headers.value("if-range"), QByteArray("\"new-1\""));
        // Progress starts once the plan is priced, never goes back, and reaches its end.
        QVERIFY(!progress.isEmpty());
        // The first report must leave something to do. It also rules out a total of zero there,
        // for which the shares below would not be numbers.
        QVERIFY(progress.first().first < progress.first().second);
        // Shares are compared, not byte counts, so the total may change between reports as long as
        // the bar does not move back.
        for (qsizetype i = 1; i < progress.size(); ++i)
            QVERIFY(double(progress[i].first) / double(progress[i].second) >=
                        double(progress[i - 1].first) / double(progress[i - 1].second) &&
                    progress[i].first <= progress[i].second);
        QCOMPARE(progress.last().first, progress.last().second);
    }

    // A renamed entry is fetched, like a changed one.
    void renamedEntryFetched() {
        // Both archives hold the same contents for file 0 under different names. Equal data is
        // therefore not enough for a copy: the name has to match too.
        writeZip(kept, appEntries(40, 60000));
        writeZip(newer, appEntries(40, 60000, {}, u"Demo.app/Contents/Resources/renamed.txt"_s));
        serve();
        Outcome outcome = run(server->url(u"/Demo.zip"_s));
        QVERIFY2(outcome.result, qPrintable(outcome.failure));
        QVERIFY(contents(destination) == contents(newer));
        // All but the renamed entry are copied (the ones in the end's 64 KiB came with it).
        QVERIFY(outcome.result->copiedBytes > QFileInfo(newer).size() / 2);
        QVERIFY(outcome.result->networkBytes < QFileInfo(newer).size() / 3);
    }

    // Whatever keeps a delta from working ends in DeltaUnavailable and leaves no file behind.
    void unavailable_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("server without ranges") << u"no ranges"_s;
        QTest::newRow("validator changes") << u"changed"_s;
        QTest::newRow("not a zip archive") << u"not a zip"_s;
        QTest::newRow("no kept archive") << u"no kept archive"_s;
        QTest::newRow("not found") << u"404"_s;
        QTest::newRow("server error") << u"500"_s;
        QTest::newRow("archive beyond the size bound") << u"too large"_s;
        QTest::newRow("costs more than the whole archive") << u"all changed"_s;
    }

    void unavailable() {
        QFETCH(QString, what);
        QList<int> all;
        for (int i = 0; i < 40; ++i)
            all.append(i);
        // With all 40 files changed, next to nothing is left to copy and the delta loses its
        // point; the other rows change a single file.
        writeArchives(what == u"all changed"_s ? all : QList<int>{3});
        // The usual reply is set first and rows that need another one replace it below.
        serve();
        if (what == u"no ranges"_s)
            server->route(u"/Demo.zip"_s, FixtureServer::Reply{.body = contents(newer), .ranges = false});
        if (what == u"not a zip"_s)
            server->route(u"/Demo.zip"_s, FixtureServer::Reply{.body = QByteArray(200000, 'z'),
                                                               .headers = {{"ETag", "\"z\""}},
                                                               .ranges = true});
        if (what == u"no kept archive"_s)
            QFile::remove(kept);
        if (what == u"500"_s)
            server->route(u"/Demo.zip"_s, FixtureServer::Reply{.status = 500, .body = "Fehler"});
        // One byte under the real size is the closest bound that still has to refuse the archive.
        if (what == u"too large"_s)
            limits.expectedAtMost = contents(newer).size() - 1;
        if (what == u"changed"_s) {
            // The end comes late; meanwhile the archive is replaced with another build.
            FixtureServer::Reply slow{
                .body = contents(newer), .delayMs = 300, .headers = {{"ETag", "\"new-1\""}}, .ranges = true};
            server->route(u"/Demo.zip"_s, slow);
            // The lambda is a temporary that is gone after this statement while the coroutine is
            // still waiting. The test object is therefore passed as a parameter, which lives in
            // the coroutine's frame, and not captured.
            QCoro::Task<Outcome> running = [](DeltaTest *test) -> QCoro::Task<Outcome> {
                try {
                    co_return Outcome{co_await test->fetch(test->server->url(u"/Demo.zip"_s)), {}};
                } catch (const DeltaUnavailable &error) {
                    // The bare reason without a prefix, because the exact text is compared below.
                    co_return Outcome{std::nullopt, error.reason};
                }
            }(this);
            // Two hits mean that the HEAD and the request for the end have both arrived, so the
            // swap falls between the end and the first changed range.
            QTRY_COMPARE(server->hits(u"/Demo.zip"_s), 2);
            // The new validator no longer matches the one the fetch sends, and the body is a
            // different archive as well.
            server->route(u"/Demo.zip"_s, FixtureServer::Reply{.body = contents(kept),
                                                               .headers = {{"ETag", "\"new-2\""}},
                                                               .ranges = true});
            Outcome outcome = waitForTask(running);
            QVERIFY(!outcome.result);
            QCOMPARE(outcome.failure, u"the archive changed on the server"_s);
            QVERIFY(!QFile::exists(destination));
            return;
        }
        QString path = what == u"404"_s ? u"/Missing.zip"_s : u"/Demo.zip"_s;
        Outcome outcome = run(server->url(path));
        QVERIFY(!outcome.result);
        QVERIFY2(outcome.failure.startsWith(u"unavailable: "_s), qPrintable(outcome.failure));
        QVERIFY(!QFile::exists(destination));
        // A server that ignores ranges is asked with a HEAD alone and sends no body; a plan that
        // costs too much is dropped before anything but the end is fetched.
        if (what == u"no ranges"_s) {
            // One hit and no body bytes: the HEAD was enough to decide.
            QCOMPARE(server->hits(u"/Demo.zip"_s), 1);
            QCOMPARE(server->bytesSent(u"/Demo.zip"_s), 0);
        }
        if (what == u"all changed"_s) {
            QVERIFY2(outcome.failure.contains(u"would cost"_s), qPrintable(outcome.failure));
            // The end is needed to read the directory and price the plan, so exactly that many
            // bytes are spent before giving up.
            QCOMPARE(server->bytesSent(u"/Demo.zip"_s), ZipDirectory::tailBytes);
        }
    }

    // The job's one path: a delta where it works, the whole download where it does not, and one
    // whole download after a delta whose result fails its digest.
    void fallsBackToTheWholeDownload_data() {
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<bool>("keptThere");
        QTest::addColumn<int>("rangeStatus");
        QTest::addColumn<bool>("keptDamaged"); // its data no longer what its directory says
        QTest::addColumn<bool>("digestWrong"); // the catalogue's digest fits neither
        QTest::addColumn<int>("wholeDownloads");
        QTest::newRow("delta") << true << true << 0 << false << false << 0;
        // The count covers requests for the whole archive, so a delta that works has 0 and one
        // that falls back has 1. The last row stays at 1 as well: a whole download with a wrong
        // digest is not repeated.
        QTest::newRow("server without ranges") << false << true << 0 << false << false << 1;
        QTest::newRow("no kept archive") << true << false << 0 << false << false << 1;
        QTest::newRow("range request not found") << true << true << 404 << false << false << 1;
        QTest::newRow("range request refused") << true << true << 416 << false << false << 1;
        QTest::newRow("assembled archive fails its digest") << true << true << 0 << true << false << 1;
        QTest::newRow("whole archive fails its digest too") << true << true << 0 << true << true << 1;
    }

    void fallsBackToTheWholeDownload() {
        QFETCH(bool, ranges);
        QFETCH(bool, keptThere);
        QFETCH(int, rangeStatus);
        QFETCH(bool, keptDamaged);
        QFETCH(bool, digestWrong);
        QFETCH(int, wholeDownloads);
        writeArchives({2});
        server->route(u"/Demo.zip"_s, FixtureServer::Reply{.body = contents(newer),
                                                           .headers = {{"ETag", "\"new-1\""}},
                                                           .ranges = ranges,
                                                           .rangeStatus = rangeStatus});
        if (keptDamaged) {
            // One byte of an unchanged entry's data: the copy carries it into the new archive.
            QByteArray bytes = contents(kept);
            const auto entries = ZipDirectory::readFile(kept).entries;
            // Flipping the lowest bit keeps all lengths and the directory as they were, so the
            // plan still copies this entry and the fault surfaces in the digest of the assembled
            // archive.
            bytes[entries[5].dataOffset + 10] = char(bytes[entries[5].dataOffset + 10] ^ 1);
            // Opening for writing empties the file, and leaving this block closes it, so the
            // digest taken next covers the damaged bytes.
            QFile file(kept);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        // Taken after the damage and before the removal. The kept archive thus matches the digest
        // given for it, and the damage is not noticed before the delta has been assembled.
        const QString keptSha256 = Sha256::hex(Sha256::ofFile(kept));
        if (!keptThere)
            QFile::remove(kept);
        InstallJob job(u"demo"_s, InstallJob::Options{.network = &network, .limits = limits});
        VerifiedArchive::Request request{.source = server->url(u"/Demo.zip"_s),
                                         .sha256 = Sha256::hex(Sha256::ofFile(newer)),
                                         .partialPath = destination,
                                         .keptArchive = keptThere ? kept : QString(),
                                         .keptSha256 = keptSha256};
        if (digestWrong)
            request.sha256 = QString(64, u'0');
        // The request and folder are taken by value into the coroutine's frame. The job is a
        // reference and has to outlive the task, which it does because the wait below ends before
        // the job goes out of scope.
        auto checked = [](InstallJob &job, VerifiedArchive::Request request,
                          QString work) -> QCoro::Task<QString> {
            try {
                co_return co_await VerifiedArchive::download(job, request, work);
            } catch (const std::exception &error) {
                co_return u"failed: "_s + QString::fromUtf8(error.what());
            }
        };
        QString result = waitForTask(checked(job, request, job.workFolder()));
        // Requests that carry a Range header belong to the delta, its HEAD included; one without
        // it asks for the whole archive.
        int whole = 0;
        for (const FixtureServer::Request &sent : server->received())
            whole += sent.headers.contains("range") ? 0 : 1;
        QCOMPARE(whole, wholeDownloads);
        if (digestWrong) {
            // After the failed whole download the error reaches the caller and the partial file is
            // gone.
            QVERIFY2(result.contains(u"Prüfsumme"_s), qPrintable(result));
            QVERIFY(!QFile::exists(destination));
            return;
        }
        QCOMPARE(result, destination);
        QVERIFY(contents(destination) == contents(newer));
        // The job reports a delta just when no whole download was needed, so a failed attempt must
        // not leave its result behind.
        QCOMPARE(job.delta().has_value(), wholeDownloads == 0);
        if (wholeDownloads == 0)
            QVERIFY(server->bytesSent(u"/Demo.zip"_s) < QFileInfo(newer).size() / 3);
    }

    // An interrupted delta leaves its file and plan; the next attempt fetches only what is
    // missing, and no byte twice beyond the range that was coming when it stopped.
    void resumes_data() {
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<bool>("singleRangeOnly");
        QTest::newRow("dropped connection") << u"drop"_s << false;
        QTest::newRow("dropped connection, one range per request") << u"drop"_s << true;
        QTest::newRow("cancel") << u"cancel"_s << false;
    }

    void resumes() {
        QFETCH(QString, interruption);
        QFETCH(bool, singleRangeOnly);
        // Twenty changed entries in a row: one range of some 400,000 bytes.
        QList<int> changed;
        for (int i = 5; i < 25; ++i)
            changed.append(i);
        writeArchives(changed);
        serve(FixtureServer::Reply{.singleRangeOnly = singleRangeOnly});
        // An uninterrupted run measures what one delta costs. Its result is removed so that the
        // interrupted run starts from nothing.
        Outcome reference = run(server->url(u"/Demo.zip"_s));
        QVERIFY2(reference.result, qPrintable(reference.failure));
        const qint64 once = server->bytesSent(u"/Demo.zip"_s);
        QFile::remove(destination);

        // A new server starts its counters at zero, so the bytes below belong to the two attempts
        // alone.
        server = std::make_unique<FixtureServer>();
        std::function<void()> abort;
        if (interruption == u"drop"_s) {
            // Every answer breaks after 100,000 bytes: the end (64 KiB) comes whole, the ranges not.
            serve(FixtureServer::Reply{.dropAfter = 100000, .singleRangeOnly = singleRangeOnly});
            Outcome first = run(server->url(u"/Demo.zip"_s));
            // A broken connection must not look like DeltaUnavailable: it can be resumed, whereas
            // that error would mean the delta has to be given up.
            QVERIFY2(first.failure.startsWith(u"other: "_s),
                     qPrintable(first.failure.isEmpty() ? u"finished"_s : first.failure));
            // The failure names the server it came from.
            QVERIFY2(first.failure.contains(u"(%1)."_s.arg(server->url(u"/"_s).authority())),
                     qPrintable(first.failure));
        } else {
            // At 204,800 bytes a second the transfer lasts long enough to be stopped halfway.
            server->setRate(200 * 1024);
            serve();
            // The fetch hands over its stop function here. It is stored by reference in abort,
            // which outlives the task.
            auto started = [&](std::function<void()> stop) { abort = std::move(stop); };
            // Test object and callback are parameters for the same reason as in unavailable(): the
            // lambda is gone before the coroutine ends.
            QCoro::Task<Outcome> task = [](DeltaTest *test, auto started) -> QCoro::Task<Outcome> {
                try {
                    co_return Outcome{co_await test->fetch(test->server->url(u"/Demo.zip"_s), started), {}};
                } catch (const DownloadCancelled &) {
                    co_return Outcome{std::nullopt, u"cancelled"_s};
                }
            }(this, started);
            // Three requests are the HEAD, the end and the first ranges. More than 200,000 bytes
            // means that beyond the 65,536 of the end some 134,000 of the changed ones are
            // through, about a third of them.
            QTRY_VERIFY(server->received().size() >= 3 && server->bytesSent(u"/Demo.zip"_s) > 200000);
            abort();
            QCOMPARE(waitForTask(task).failure, u"cancelled"_s);
        }
        const qint64 before = server->bytesSent(u"/Demo.zip"_s);
        // File and state have to survive together: the state says which parts of the file are
        // already good.
        QVERIFY(QFile::exists(destination));
        QVERIFY(QFile::exists(Download::deltaStatePath(destination)));

        // The same archive and the same validator as before, now without the drop, so the saved
        // plan still applies.
        server->route(u"/Demo.zip"_s, FixtureServer::Reply{.body = contents(newer),
                                                           .headers = {{"ETag", "\"new-1\""}},
                                                           .ranges = true,
                                                           .singleRangeOnly = singleRangeOnly});
        // Marks where the second attempt begins in the request list, which still holds those of
        // the first.
        const qsizetype asked = server->received().size();
        Outcome second = run(server->url(u"/Demo.zip"_s));
        QVERIFY2(second.result, qPrintable(second.failure));
        QVERIFY(second.result->resumed);
        QVERIFY(contents(destination) == contents(newer));
        QVERIFY(!QFile::exists(Download::deltaStatePath(destination)));
        // Neither the end nor a HEAD again; the bytes of both attempts against one delta.
        for (qsizetype i = asked; i < server->received().size(); ++i)
            QVERIFY(!server->received()[i].headers.value("range").startsWith("bytes=-"));
        // What both attempts read, counted by the delta (the server may count more: the network
        // library sends a request again once by itself when the connection drops, and that answer
        // is dropped unread), against one uninterrupted delta: nothing read twice.
        const qint64 total = server->bytesSent(u"/Demo.zip"_s);
        // The result counts both attempts. 4096 bytes of slack are well below one changed entry,
        // which is about 20,000 bytes here, so fetching a whole entry twice would fail.
        QVERIFY2(
            second.result->networkBytes <= once + 4096,
            qPrintable(u"%1 %2 %3 %4"_s.arg(once).arg(before).arg(total).arg(second.result->networkBytes)));
        QVERIFY(second.result->networkBytes <= total);
    }

    // nginx as the maker runs it: multipart answers by default; with max_ranges 1 it answers several
    // ranges with the whole file, so only whole records that changed are asked for, one at a time.
    // A 1 % change costs a small share of the archive either way.
    void nginx_data() {
        QTest::addColumn<QString>("directives");
        QTest::addColumn<bool>("singleRanges");
        QTest::newRow("multipart") << QString() << false;
        QTest::newRow("max_ranges 1") << u"max_ranges 1;"_s << true;
    }

    void nginx() {
        QFETCH(QString, directives);
        QFETCH(bool, singleRanges);
        if (LocalNginx::program().isEmpty())
            QSKIP("nginx is not installed");
        QDir().mkpath(testEnvironment().temp() + u"/site"_s);
        // The new archive has to lie in the folder that nginx serves. init() puts the path back
        // for the next test.
        newer = testEnvironment().temp() + u"/site/new.zip"_s;
        writeZip(kept, appEntries(100, 100000));
        writeZip(newer, appEntries(100, 100000, {50}));
        LocalNginx nginx(testEnvironment().temp() + u"/nginx"_s);
        QVERIFY2(nginx.start({{testEnvironment().temp() + u"/site"_s, u"site"_s, directives}}),
                 qPrintable(nginx.error()));
        Outcome outcome = run(nginx.url(0, u"/new.zip"_s));
        QVERIFY2(outcome.result, qPrintable(outcome.failure));
        QVERIFY(contents(destination) == contents(newer));
        QCOMPARE(outcome.result->singleRanges, singleRanges);
        const qint64 sent = nginx.bodyBytesSent(0, u"/new.zip"_s);
        // One changed file of 100 may cost at most a tenth of the archive, including the end and
        // the headers between parts.
        QVERIFY2(sent <= QFileInfo(newer).size() / 10, qPrintable(QString::number(sent)));
        QVERIFY(outcome.result->networkBytes >= sent);
    }

    // A mirror folder: the needed ranges are read from the file the same way.
    void localFolder() {
        writeArchives({5, 6});
        // For a file URL the byte count covers what was read from the file.
        Outcome outcome = run(QUrl::fromLocalFile(newer));
        QVERIFY2(outcome.result, qPrintable(outcome.failure));
        QVERIFY(contents(destination) == contents(newer));
        QVERIFY(outcome.result->networkBytes < QFileInfo(newer).size() / 4);
        // There are no headers between parts here, so read and copied bytes add up to the archive
        // exactly: each byte has one source.
        QCOMPARE(outcome.result->networkBytes + outcome.result->copiedBytes, QFileInfo(newer).size());
        // Polled, since the last report may arrive after the task has finished.
        QTRY_VERIFY(!progress.isEmpty() && progress.last().first == progress.last().second);
    }

    // Multipart answers are read strictly and with bounds, whatever pieces they arrive in.
    void byteranges_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("parts"); // "from-to …", or empty when refused
        // Content-Range names the last byte, while the parsed range ends one past it: 0-1 becomes
        // 0-2, and 8-9 becomes 8-10.
        const QByteArray part1 = "--B\r\nContent-Type: x\r\nContent-Range: bytes 0-1/10\r\n\r\n01";
        // The header name is in lower case here, because header names do not depend on case.
        const QByteArray part2 = "\r\n--B\r\ncontent-range: bytes 8-9/10\r\n\r\n89";
        const QByteArray close = "\r\n--B--\r\n";
        QTest::newRow("two parts") << QByteArray("\r\n" + part1 + part2 + close) << u"0-2 8-10"_s;
        QTest::newRow("no line break first") << QByteArray(part1 + close) << u"0-2"_s;
        // Both parts are complete, but without the closing delimiter the answer may have been cut
        // off, so it is refused.
        QTest::newRow("no closing delimiter") << QByteArray(part1 + part2) << QString();
        QTest::newRow("part of another size")
            << QByteArray("--B\r\nContent-Range: bytes 0-1/11\r\n\r\n01" + close) << QString();
        QTest::newRow("part without a range")
            << QByteArray("--B\r\nContent-Type: x\r\n\r\n01" + close) << QString();
        // A total of 10 makes 9 the last valid position, so 10 is one too far.
        QTest::newRow("range past its total")
            << QByteArray("--B\r\nContent-Range: bytes 8-10/10\r\n\r\n890" + close) << QString();
        QTest::newRow("two ranges in one part")
            << QByteArray("--B\r\nContent-Range: bytes 0-1/10\r\nContent-Range: bytes 2-3/10\r\n\r\n01" +
                          close)
            << QString();
        // 9000 bytes without the blank line that ends the headers: the reader has to give up
        // instead of collecting more.
        QTest::newRow("headers without end")
            << QByteArray("--B\r\nContent-Range: bytes 0-1/10\r\nX: " + QByteArray(9000, 'x')) << QString();
        QTest::newRow("other boundary")
            << QByteArray("--C\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n--C--") << QString();
        // After the two announced bytes a delimiter must follow, but a third data byte comes.
        QTest::newRow("body longer than its range")
            << QByteArray("--B\r\nContent-Range: bytes 0-1/10\r\n\r\n012" + close) << QString();
        QTest::newRow("text after the end") << QByteArray(part1 + close + QByteArray(2000, 'x')) << QString();
    }

    void byteranges() {
        QFETCH(QByteArray, body);
        QFETCH(QString, parts);
        // Pieces of one and three bytes split delimiters, line ends and headers at many places,
        // and the last size passes the body at once. The result must be the same for all three.
        for (qint64 piece : {qint64(1), qint64(3), qint64(body.size())}) {
            // Buffer and reader are new for each piece size, since the reader carries its state
            // from one call to the next.
            QByteArray written(10, '.');
            HttpRanges::MultipartReader reader("B", 10, [&written](qint64 at, QByteArrayView bytes) {
                // replace() would lengthen the buffer for bytes behind its end, so positions
                // outside it are turned into an error first.
                if (at < 0 || at + bytes.size() > written.size())
                    throw HttpRanges::Malformed(u"outside"_s);
                written.replace(at, bytes.size(), bytes.toByteArray());
            });
            auto feed = [&] {
                for (qint64 at = 0; at < body.size(); at += piece)
                    reader.feed(QByteArrayView(body).sliced(at, std::min(piece, body.size() - at)));
                // A body that just stops raises no error while it is fed. Throwing the same
                // exception here lets one check cover both broken and shortened answers.
                if (!reader.finished())
                    throw HttpRanges::Malformed(u"ended early"_s);
            };
            if (parts.isEmpty()) {
                QVERIFY_THROWS_EXCEPTION(HttpRanges::Malformed, feed());
                continue;
            }
            feed();
            QStringList got;
            for (const HttpRanges::Range &range : reader.received())
                got.append(u"%1-%2"_s.arg(range.from).arg(range.to));
            QCOMPARE(got.join(u' '), parts);
            // Every accepted row starts with the part for bytes 0 and 1, so these two can be
            // checked whatever else the row has.
            QCOMPARE(written.left(2), QByteArray("01"));
        }
    }

    // One strictness for every Content-Range, of a resumed download or a delta's part.
    void contentRange_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QString>("parsed"); // "from-to/total", or empty when refused
        QTest::newRow("plain") << QByteArray("bytes 500-999/1000") << u"500-1000/1000"_s;
        // Spaces around the value are accepted, and an unknown total comes back as -1.
        QTest::newRow("unknown total") << QByteArray(" bytes 0-9/* ") << u"0-10/-1"_s;
        QTest::newRow("last byte at the total") << QByteArray("bytes 0-1000/1000") << QString();
        QTest::newRow("backwards") << QByteArray("bytes 9-3/10") << QString();
        QTest::newRow("sign") << QByteArray("bytes +1-3/10") << QString();
        QTest::newRow("spaces inside") << QByteArray("bytes 1 -3/10") << QString();
        // The number has 19 digits but is above 9223372036854775807, the largest signed 64-bit
        // value.
        QTest::newRow("too many digits") << QByteArray("bytes 0-1/9999999999999999999") << QString();
        QTest::newRow("other unit") << QByteArray("items 0-1/10") << QString();
        // This is the form of a 416 answer, which names a total but no range.
        QTest::newRow("unsatisfied form") << QByteArray("bytes */10") << QString();
    }

    void contentRange() {
        QFETCH(QByteArray, header);
        QFETCH(QString, parsed);
        auto range = HttpRanges::contentRange(header);
        QCOMPARE(range ? u"%1-%2/%3"_s.arg(range->part.from).arg(range->part.to).arg(range->total)
                       : QString(),
                 parsed);
    }

    // The fixture server answers ranges as a file server does.
    void fixtureRanges_data() {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("from") << QByteArray("bytes=7-") << 206 << QByteArray("789");
        QTest::newRow("span") << QByteArray("bytes=2-4") << 206 << QByteArray("234");
        QTest::newRow("suffix") << QByteArray("bytes=-2") << 206 << QByteArray("89");
        // A suffix longer than the file means the whole file, still answered as a range with 206.
        QTest::newRow("suffix beyond") << QByteArray("bytes=-50") << 206 << QByteArray("0123456789");
        QTest::newRow("unsatisfiable") << QByteArray("bytes=20-") << 416 << QByteArray();
        // A range that cannot be parsed is ignored, so the answer is the full body with 200,
        // unlike a valid one past the end, which gets 416.
        QTest::newRow("malformed") << QByteArray("bytes=x-") << 200 << QByteArray("0123456789");
        QTest::newRow("several")
            << QByteArray("bytes=0-1,8-") << 206
            << QByteArray("\r\n--B\r\nContent-Type: application/octet-stream\r\nContent-Range: "
                          "bytes 0-1/10\r\n\r\n01\r\n--B\r\nContent-Type: "
                          "application/octet-stream\r\nContent-Range: bytes 8-9/10\r\n\r\n89\r\n--B--\r\n");
    }

    void fixtureRanges() {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        server->route(u"/f"_s, FixtureServer::Reply{.body = "0123456789", .ranges = true});
        QNetworkRequest request(server->url(u"/f"_s));
        request.setRawHeader("Range", range);
        ReplyPointer reply(network.next()->get(request));
        waitForTask(waitForReply(reply.get(), 5s));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QByteArray got = reply->readAll();
        QByteArray type = reply->rawHeader("Content-Type");
        // The server picks its own boundary, so it is replaced with the "B" of the expected text
        // before the comparison.
        if (type.startsWith("multipart/byteranges; boundary=")) {
            QByteArray boundary = type.mid(type.indexOf('=') + 1);
            got.replace(boundary, "B");
        }
        QCOMPARE(got, body);
    }
};

// The test class is declared in a source file, so the code moc generates for it is included below,
// where the class is complete.
TOOLBOX_TEST_MAIN(DeltaTest)
#include "tst_delta.moc"
