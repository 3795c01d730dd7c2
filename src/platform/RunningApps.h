#pragma once

#include "platform/ProcessWatcher.h"

#include <optional>

// Running applications, found through /proc: a process whose executable lies inside the app
// bundle asked for, whose Info.plist carries the bundle identifier asked for.
namespace RunningApps {

// The first process that runs from exactly this bundle (after resolving links) and whose bundle
// carries the identifier: another app that claims the same identifier is never meant.
std::optional<BundleProcess> firstFromBundle(const QString &bundlePath, const QString &bundleID);
// Sends the normal termination request (SIGTERM); never a forced kill.
void terminate(const BundleProcess &process);
// True once the process is gone (or only a zombie is left of it).
bool isTerminated(const BundleProcess &process);

} // namespace RunningApps
