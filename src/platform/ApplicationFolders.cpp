/*
 * Locates the system and user application folders and lists bundles by name alone, without
 * checking what kind of entry each is.
 */
#include "platform/ApplicationFolders.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <string_view>

using namespace Qt::StringLiterals;

QString ApplicationFolders::system() {
    QString override = qEnvironmentVariable("TOOLBOX_SYSTEM_APPLICATIONS");
    // A variable that is set but empty counts as unset.
    return override.isEmpty() ? u"/Applications"_s : override;
}

QString ApplicationFolders::user() {
    return QDir::homePath() + u"/Applications"_s;
}

std::optional<QSet<QString>> ApplicationFolders::bundleNames(const QString &folder) {
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    QSet<QString> names;
    while (const dirent *entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // The length test drops an entry called just ".app".
        if (name.size() > 4 && name.ends_with(".app"))
            names.insert(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return names;
}
