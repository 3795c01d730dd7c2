#pragma once

#include "platform/FileErrors.h"

#include <QNetworkReply>
#include <QString>

// German description of a failed request: every error the network library can report, with the
// file's path for a file: address and the server (host and port) for any other. Never the
// library's own (English) text.
QString describeNetworkError(const QNetworkReply &reply);
QString describeNetworkError(QNetworkReply::NetworkError error, const QUrl &url = {});
// A sentence about a server's answer, ending in a full stop, with that server named before it
// ("… beendet (downloads.example.org:8080)."); unchanged for a file: address.
QString namingServer(QString text, const QUrl &url);
// A download that keeps arriving slower than its lower bound, with the server named.
QString tooSlowText(const QUrl &url);
