#include "install/PartialDownloads.h"

#include "install/Download.h"
#include "platform/PlainNames.h"
#include "platform/Sha256.h"
#include "store/CacheFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace Qt::StringLiterals;

namespace PartialDownloads {

namespace {
QString folder() {
    QString path = CacheFiles::folder() + u"/partial"_s;
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The id, version and digest come from the feed; the name is their hash, so that no feed text
// ends up in a file name.
QString nameFor(const CatalogTool &tool) {
    QByteArray key =
        (tool.id + u'\n' + tool.release.version + u'\n' + tool.release.sha256.toLower()).toUtf8();
    return Sha256::hex(Sha256::ofData(key)).left(40) + u".zip"_s;
}
} // namespace

QString pathFor(const CatalogTool &tool) {
    return PlainNames::childPath(folder(), nameFor(tool));
}

void removeStale(const CatalogTools &catalogue, const QDateTime &now) {
    QSet<QString> current;
    for (const CatalogTool &tool : catalogue)
        current.insert(nameFor(tool));
    QDir partial(folder());
    const auto entries = partial.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        QString archive = entry.fileName();
        if (archive.endsWith(u".validator"_s))
            archive.chop(QStringLiteral(".validator").size());
        QFileInfo archiveInfo(partial.filePath(archive));
        bool old = archiveInfo.exists() && archiveInfo.lastModified().daysTo(now) >= 7;
        if (!current.contains(archive) || old || !archiveInfo.exists())
            QFile::remove(entry.filePath());
    }
}

} // namespace PartialDownloads
