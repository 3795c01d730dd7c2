#pragma once

#include <QList>
#include <QString>
#include <optional>

// Running applications, found through /proc: a process whose executable lies inside the app
// bundle asked for, whose Info.plist carries the bundle identifier asked for.
// A running process whose executable lies inside an app bundle ("X.app/Contents/MacOS/...").
struct BundleProcess {
    qint64 pid = 0;
    QString executable;
    QString bundlePath; // the ".app" folder
    bool operator==(const BundleProcess &) const = default;
};

namespace RunningApps {

// Every process whose executable lies inside an app bundle, from /proc.
QList<BundleProcess> bundleProcesses();
// The ".app" folder that contains an executable path, or empty when it is not in one.
QString bundleOf(const QString &executable);

// The first process that runs from exactly this bundle (after resolving links) and whose bundle
// carries the identifier: another app that claims the same identifier is never meant.
std::optional<BundleProcess> firstFromBundle(const QString &bundlePath, const QString &bundleID);
// Sends the normal termination request (SIGTERM); never a forced kill.
void terminate(const BundleProcess &process);
// True once the process is gone (or only a zombie is left of it).
bool isTerminated(const BundleProcess &process);

} // namespace RunningApps
