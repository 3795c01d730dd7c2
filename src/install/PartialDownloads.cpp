#include "install/PartialDownloads.h"

#include "install/Download.h"
#include "platform/CacheFiles.h"
#include "platform/PlainNames.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace PartialDownloads {

namespace {
// The mirror keeps its own partial downloads: the installs' folder is cleaned against the cached
// catalogue, which a mirror of newer releases would empty before its next run could continue.
QString folder(Use use) {
    return CacheFiles::privateFolder(use == Use::mirror ? u"partial-mirror"_s : u"partial"_s);
}

// The id, version and digest come from the feed; the name is their hash, so that no feed text
// ends up in a file name.
QString nameFor(const QString &id, const QString &version, const QString &sha256) {
    QByteArray key = (id + u'\n' + version + u'\n' + sha256.toLower()).toUtf8();
    return Sha256::hex(Sha256::ofData(key)).left(40) + u".zip"_s;
}
} // namespace

QString pathFor(const CatalogTool &tool, Use use) {
    return PlainNames::childPath(folder(use), nameFor(tool.id, tool.release.version, tool.release.sha256));
}

QString pathFor(const QString &id, const QString &version, const QString &sha256) {
    return PlainNames::childPath(folder(Use::install), nameFor(id, version, sha256));
}

void removeStale(const CatalogTools &catalogue, const QDateTime &now, Use use) {
    QDir partial(folder(use));
    const auto entries = partial.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    // Mostly there is nothing to look at: the names of a large catalogue are made only when needed.
    if (entries.isEmpty())
        return;
    // Each current partial file and the most bytes its entry's archive may have (-1: unknown).
    QHash<QString, qint64> current;
    for (const CatalogTool &tool : catalogue) {
        auto bound = tool.release.size ? Download::boundForSize(*tool.release.size) : std::nullopt;
        current.insert(nameFor(tool.id, tool.release.version, tool.release.sha256), bound.value_or(-1));
    }
    for (const QFileInfo &entry : entries) {
        // A partial file goes with its companions: the validator of a whole download and the
        // plan of a delta.
        QString archive = entry.fileName();
        for (QStringView companion : {u".validator", u".delta"})
            if (archive.endsWith(companion))
                archive.chop(companion.size());
        QFileInfo archiveInfo(partial.filePath(archive));
        // Only a file that a later attempt can continue stays: one of the catalogue's current
        // versions, within the size its entry gives, younger than a week, and with its validator
        // or its delta plan (a download ended by a kill may have left neither). A file without
        // one is left alone while it is young: another toolbox process may be writing it now.
        auto bound = current.constFind(archive);
        bool resumable = QFileInfo(Download::validatorPath(archiveInfo.filePath())).isFile() ||
                         QFileInfo(Download::deltaStatePath(archiveInfo.filePath())).isFile() ||
                         archiveInfo.lastModified().secsTo(now) < 600;
        bool keep = bound != current.constEnd() && archiveInfo.isFile() && !archiveInfo.isSymLink() &&
                    resumable && (*bound < 0 || archiveInfo.size() <= *bound) &&
                    archiveInfo.lastModified().daysTo(now) < 7;
        if (!keep)
            QFile::remove(entry.filePath());
    }
}

} // namespace PartialDownloads
