#pragma once

#include <QString>

// German description of a failed file access (missing, permission, disk full, ...), for every
// error number; unusual ones keep their number so that they can be looked up.
QString describeFileError(const QString &path, int posixError);
