#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The cache folder in the user's data folder, named after the bundle identifier. Reads and
// writes never report failures: the cache is only a head start for the next launch.
namespace CacheFiles {
inline const QString releases = QStringLiteral("releases.json");
inline const QString appcasts = QStringLiteral("appcasts.json");
inline const QString appStore = QStringLiteral("appstore.json");
inline const QString gitHub = QStringLiteral("github.json");

// The folder; created (with missing parents) on every call, failure ignored.
QString folder();
// A folder of the cache folder that only the current user can enter (0700), created when missing.
QString privateFolder(const QString &name);
std::optional<QByteArray> read(const QString &name);
// Replaces the file atomically; a failed write leaves the old file as it was.
void write(const QString &name, const QByteArray &bytes);
} // namespace CacheFiles
