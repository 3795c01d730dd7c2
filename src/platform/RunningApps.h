#pragma once

#include "platform/ProcessWatcher.h"

#include <optional>

// Running applications, found through /proc: a process whose executable lies inside an app
// bundle whose Info.plist carries the bundle identifier asked for.
namespace RunningApps {

std::optional<BundleProcess> firstWithIdentifier(const QString &bundleID);
// Sends the normal termination request (SIGTERM); never a forced kill.
void terminate(const BundleProcess &process);
// True once the process is gone (or only a zombie is left of it).
bool isTerminated(const BundleProcess &process);

} // namespace RunningApps
