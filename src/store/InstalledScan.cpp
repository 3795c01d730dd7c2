#include "store/InstalledScan.h"

#include "platform/ApplicationFolders.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace InstalledScan {

namespace {
// Whether anything is at `path`, a link followed: one call, without the file engine that
// QFileInfo sets up for each question.
bool exists(const QString &path) {
    return ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}
} // namespace

std::optional<InstalledApp> read(const QUrl &bundle) {
    QString path = bundle.toLocalFile();
    QString wrapped = path + u"/WrappedBundle/Info.plist"_s;
    bool isWrapped = exists(wrapped);
    auto info = PropertyList::readTextDictionary(isWrapped ? wrapped : path + u"/Contents/Info.plist"_s);
    if (!info)
        return std::nullopt;
    InstalledApp app;
    app.url = bundle;
    app.version = info->value(u"CFBundleShortVersionString"_s);
    app.build = info->value(u"CFBundleVersion"_s);
    if (auto id = info->constFind(u"CFBundleIdentifier"_s); id != info->constEnd())
        app.bundleID = *id;
    app.fromAppStore = isWrapped || exists(path + u"/Contents/_MASReceipt/receipt"_s);
    return app;
}

QStringList folders(const QString &installFolder) {
    return {installFolder, ApplicationFolders::system(), ApplicationFolders::user()};
}

QMap<QString, InstalledApp> scan(const CatalogTools &tools, const QStringList &folders) {
    // Each folder once (the install folder is often one of the other two) and listed once: a
    // bundle is looked for in the listing rather than by a check in every folder.
    QStringList searched;
    QList<std::optional<QSet<QString>>> listings;
    for (const QString &folder : folders) {
        if (searched.contains(folder))
            continue;
        searched.append(folder);
        listings.append(ApplicationFolders::bundleNames(folder));
    }
    QMap<QString, InstalledApp> found;
    for (const auto &tool : tools) {
        if (tool.appName().isEmpty())
            continue;
        QString bundleName = tool.appName() + u".app"_s;
        for (qsizetype i = 0; i < searched.size(); ++i) {
            QString path = searched.at(i) + u'/' + bundleName;
            if (listings.at(i) ? !listings.at(i)->contains(bundleName) : !exists(path))
                continue;
            if (auto app = read(QUrl::fromLocalFile(path))) {
                found.insert(tool.id, *app);
                break;
            }
        }
    }
    return found;
}

} // namespace InstalledScan
