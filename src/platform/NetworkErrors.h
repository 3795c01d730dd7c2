#pragma once

#include <QNetworkReply>
#include <QString>

// German description of a transport failure; the library's own text for rare cases.
QString describeNetworkError(QNetworkReply::NetworkError error, const QString &fallback);
// German description of a failed file access (missing, permission, disk full, ...).
QString describeFileError(const QString &path, int posixError);
