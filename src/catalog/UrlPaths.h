#pragma once

#include <QUrl>

// The base with a relative path appended as path components ("/" separates them); characters
// that a URL path cannot hold are percent-encoded. Works the same for http(s) and file bases.
QUrl appendingPath(const QUrl &base, const QString &relativePath);
