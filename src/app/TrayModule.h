#pragma once

// The tray application and the screenshot command live in a module of their own, so that the
// command line starts without Qt Quick. This loads it and hands over.
namespace TrayModule {
// Runs the module's entry with the process's arguments and returns its exit status; prints an
// error and returns 1 when the module cannot be loaded.
int run(int argc, char *argv[]);
} // namespace TrayModule
