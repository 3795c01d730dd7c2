#pragma once

#include <QNetworkReply>
#include <QString>

// German description of a failed request: every error the network library can report, with the
// file's path for a file: address and the server (host and port) for any other. Never the
// library's own (English) text.
QString describeNetworkError(const QNetworkReply &reply);
QString describeNetworkError(QNetworkReply::NetworkError error, const QUrl &url = {});
// German description of a failed file access (missing, permission, disk full, ...), for every
// error number; unusual ones keep their number so that they can be looked up.
QString describeFileError(const QString &path, int posixError);
