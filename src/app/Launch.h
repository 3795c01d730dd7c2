#pragma once

// The command is a small program that loads one of its parts and hands over: the command line
// (quenlor-toolbox-commands.so, Qt Core with the store and its network, D-Bus, archive and
// signature libraries), `list --offline` from the cached catalogue (quenlor-toolbox-list.so, Qt
// Core alone), the tray (quenlor-toolbox-tray.so, Qt Widgets and Gui: the icon and its
// menu) or the screenshots (quenlor-toolbox-panel.so, which the tray also loads after its icon is
// shown: the store, the controllers and Qt Quick). So no part pays for the libraries of another.
namespace Launch {
// Runs `entry` of the module with the process's arguments and returns its exit status; prints an
// error and returns 1 when the module cannot be loaded.
int run(const char *module, const char *entry, int argc, char *argv[]);
// The same, but `missing` without a word when the module cannot be loaded.
int runOr(const char *module, const char *entry, int argc, char *argv[], int missing);
} // namespace Launch
