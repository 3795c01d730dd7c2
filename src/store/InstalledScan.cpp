/*
 * Finds installed apps by looking for bundles named after the catalogue entries and reading their
 * property lists. scan combines an entry's app name with each folder in turn, and read turns the
 * bundle found there into an InstalledApp. An entry without a readable bundle is absent from the
 * result.
 */
#include "store/InstalledScan.h"

#include "platform/PropertyList.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace InstalledScan {

std::optional<InstalledApp> read(const QUrl &bundle) {
    QString path = bundle.toLocalFile();
    QString wrapped = path + u"/WrappedBundle/Info.plist"_s;
    bool isWrapped = QFileInfo::exists(wrapped);
    auto info = PropertyList::readTextDictionary(isWrapped ? wrapped : path + u"/Contents/Info.plist"_s);
    if (!info)
        return std::nullopt;
    InstalledApp app;
    app.url = bundle;
    app.version = info->value(u"CFBundleShortVersionString"_s);
    app.build = info->value(u"CFBundleVersion"_s);
    if (auto id = info->constFind(u"CFBundleIdentifier"_s); id != info->constEnd())
        app.bundleID = *id;
    // A wrapped bundle counts as an App Store copy without a receipt; another one needs the
    // receipt file.
    app.fromAppStore = isWrapped || QFileInfo::exists(path + u"/Contents/_MASReceipt/receipt"_s);
    return app;
}

QMap<QString, InstalledApp> scan(const CatalogTools &tools, const QStringList &folders) {
    QMap<QString, InstalledApp> found;
    for (const auto &tool : tools) {
        if (tool.appName().isEmpty())
            continue;
        QString bundleName = tool.appName() + u".app"_s;
        for (const auto &folder : folders) {
            QString path = folder + u'/' + bundleName;
            if (!QFileInfo::exists(path))
                continue;
            // An unreadable bundle does not end the search, so a broken copy in the first folder
            // still lets one in the second be found.
            if (auto app = read(QUrl::fromLocalFile(path))) {
                found.insert(tool.id, *app);
                break;
            }
        }
    }
    return found;
}

} // namespace InstalledScan
