#include "fuzz/FuzzTargets.h"

#include "catalog/AppcastInfo.h"
#include "catalog/EntryRules.h"
#include "catalog/EntryRules.h"
#include "catalog/MirrorManifest.h"
#include "catalog/Sources.h"
#include "install/HttpRanges.h"
#include "install/Installer.h"
#include "install/ZipDirectory.h"
#include "platform/CodeSigning.h"
#include "platform/HeldFolder.h"
#include "platform/PlainNames.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {
// Runs a decoder; a German refusal is an expected outcome.
template <typename Work> void refusalIsFine(Work work) {
    try {
        work();
    } catch (const std::exception &) {
    }
}

// Whatever the feed says, an entry's id is a plain name and its bundle name cannot leave the
// applications folder: both become parts of paths.
void releaseFeed(const QByteArray &input) {
    refusalIsFine([&] {
        for (const CatalogTool &tool : EntryRules::decodeReleases(input)) {
            if (!PlainNames::isPlain(tool.id))
                qFatal("catalogue id is not a plain name");
            if (!tool.appName().isEmpty() && !PlainNames::isBundleName(tool.appName()))
                qFatal("bundle name is not plain");
        }
    });
}

void appStoreLookup(const QByteArray &input) {
    refusalIsFine([&] { decodeAppStoreLookup(input); });
}

// The input is the repository answer, then optionally a NUL byte and the latest-release answer.
void gitHubAnswers(const QByteArray &input) {
    qsizetype split = input.indexOf('\0');
    std::optional<QByteArray> latest;
    if (split >= 0)
        latest = input.mid(split + 1);
    refusalIsFine([&] { decodeGitHubAnswers(input.left(split >= 0 ? split : input.size()), latest); });
}

void appcast(const QByteArray &input) {
    AppcastInfo::parse(input);
}

void plainText(const QByteArray &input) {
    AppcastInfo::plainText(QString::fromUtf8(input));
}

void markdownText(const QByteArray &input) {
    AppcastInfo::markdownText(QString::fromUtf8(input));
}

void propertyList(const QByteArray &input) {
    PropertyList::textDictionary(input);
}

void requirement(const QByteArray &input) {
    CodeSigning::compileRequirement(QString::fromUtf8(input));
}

void codeResources(const QByteArray &input) {
    CodeSigning::sealedPathCount(input);
}

// Unpacks into a fresh folder and removes it again.
void zipExtraction(const QByteArray &input) {
    static QTemporaryDir work(QDir::tempPath() + u"/fuzz-zip-XXXXXX"_s);
    QString archive = work.filePath(u"input.zip"_s);
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(input);
    file.close();
    QString destination = work.filePath(u"out"_s);
    refusalIsFine([&] { Installer::unzipNow(archive, destination); });
    QDir(destination).removeRecursively();
}
// The first line is a Content-Range header; the rest is a multipart/byteranges body with the
// boundary "B" for a file of 4096 bytes, fed in pieces as long as the first byte says. Whatever
// comes, no byte may be written outside the file and every part read must lie inside it.
void byteRanges(const QByteArray &input) {
    qsizetype line = input.indexOf('\n');
    if (auto range = HttpRanges::contentRange(input.left(line < 0 ? input.size() : line))) {
        if (range->part.from < 0 || range->part.to <= range->part.from ||
            (range->total >= 0 && range->part.to > range->total))
            qFatal("Content-Range outside its total");
    }
    QByteArray body = line < 0 ? QByteArray() : input.mid(line + 1);
    static constexpr qint64 total = 4096;
    qint64 piece = body.isEmpty() ? 1 : 1 + uchar(body.front()) % 64;
    refusalIsFine([&] {
        HttpRanges::MultipartReader reader("B", total, [](qint64 at, QByteArrayView bytes) {
            if (at < 0 || at + bytes.size() > total)
                qFatal("multipart part written outside the file");
        });
        for (qint64 at = 0; at < body.size(); at += piece)
            reader.feed(QByteArrayView(body).sliced(at, std::min<qint64>(piece, body.size() - at)));
        for (const HttpRanges::Range &part : reader.received())
            if (part.from < 0 || part.to > total || part.to < part.from)
                qFatal("multipart part outside the file");
    });
}

// The whole input is the archive: its end records are found in its last bytes as on a server,
// then its central directory and each entry's local header are read. What parses lies inside
// the archive.
void zipDirectory(const QByteArray &input) {
    refusalIsFine([&] {
        const qint64 size = input.size();
        QByteArrayView archive(input);
        auto located = ZipDirectory::locate(archive.last(std::min(size, ZipDirectory::tailBytes)), size);
        if (located.needFrom >= 0) {
            if (located.needFrom > size)
                qFatal("zip64 record asked for beyond the archive");
            located = ZipDirectory::locate(archive.sliced(located.needFrom), size);
        }
        const ZipDirectory::Location &where = located.location;
        if (where.offset < 0 || where.size < 0 || where.offset + where.size > size)
            qFatal("central directory located outside the archive");
        ZipDirectory::Directory directory =
            ZipDirectory::parse(archive.sliced(where.offset, where.size), where);
        for (const ZipDirectory::Entry &entry : std::as_const(directory.entries)) {
            if (entry.localOffset >= quint64(size) || entry.compressedSize > quint64(size))
                qFatal("entry outside the archive");
            ZipDirectory::localHeaderLength(archive.sliced(qsizetype(entry.localOffset)), entry);
        }
    });
}

// The manifest of a mirror folder: whatever it holds, every path kept is plain and inside the
// folder, and what is kept survives writing and reading back unchanged.
void mirrorManifest(const QByteArray &input) {
    MirrorManifest manifest = MirrorManifest::decode(input);
    for (const QString &file : std::as_const(manifest.files))
        if (!HeldFolder::isPlainRelative(file))
            qFatal("manifest path is not plain");
    if (MirrorManifest::decode(manifest.encode()) != manifest)
        qFatal("manifest does not survive a round trip");
}
} // namespace

const QList<FuzzTarget> &fuzzTargets() {
    static const QList<FuzzTarget> all{
        {u"release_feed"_s, releaseFeed},       {u"appstore_lookup"_s, appStoreLookup},
        {u"github_answers"_s, gitHubAnswers},   {u"appcast"_s, appcast},
        {u"plain_text"_s, plainText},           {u"markdown_text"_s, markdownText},
        {u"property_list"_s, propertyList},     {u"requirement"_s, requirement},
        {u"code_resources"_s, codeResources},   {u"zip_extraction"_s, zipExtraction},
        {u"byte_ranges"_s, byteRanges},         {u"zip_directory"_s, zipDirectory},
        {u"mirror_manifest"_s, mirrorManifest},
    };
    return all;
}
