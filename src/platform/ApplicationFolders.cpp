/*
 * Gives the paths of the system-wide and the user's applications folder; a variable set but empty
 * counts as unset.
 */
#include "platform/ApplicationFolders.h"

#include <QDir>

using namespace Qt::StringLiterals;

QString ApplicationFolders::system() {
    QString override = qEnvironmentVariable("TOOLBOX_SYSTEM_APPLICATIONS");
    return override.isEmpty() ? u"/Applications"_s : override;
}

QString ApplicationFolders::user() {
    return QDir::homePath() + u"/Applications"_s;
}
