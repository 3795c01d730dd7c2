#pragma once

#include <string>

// The parts of the toolbox that need the heavy libraries (Qt Quick for the tray, Qt Gui for
// pictures) are modules of their own, loaded only by the runs that use them. They lie next to the
// command in the build tree and in an app bundle, and in lib/quenlor-toolbox/ when installed.
namespace Modules {
// Loads the module (for example "quenlor-toolbox-tray.so") and returns the address of `entry` in
// it, or null with a German reason in `error`.
void *entry(const char *fileName, const char *entry, std::string &error);
} // namespace Modules
