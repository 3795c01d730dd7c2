#include "fuzz/FuzzTargets.h"

#include "catalog/AppcastInfo.h"
#include "catalog/MirrorManifest.h"
#include "catalog/Sources.h"
#include "install/Installer.h"
#include "platform/CodeSigning.h"
#include "platform/HeldFolder.h"
#include "platform/PlainNames.h"
#include "platform/PropertyList.h"
#include "store/ToolboxStore.h"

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
        for (const CatalogTool &tool : ToolboxStore::decode(input)) {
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
        {u"mirror_manifest"_s, mirrorManifest},
    };
    return all;
}
