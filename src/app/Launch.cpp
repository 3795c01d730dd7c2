/*
 * Looks up a module's entry point and calls it with the process's arguments, passing its return
 * value through.
 */
#include "app/Launch.h"
#include "platform/Modules.h"

#include <cstdio>

namespace {
using Entry = int (*)(int, char **);
// The cast is unchecked: the named symbol must really be an int(int, char **) function. Null means
// failure, with the reason in error.
Entry load(const char *module, const char *entry, std::string &error) {
    return reinterpret_cast<Entry>(Modules::entry(module, entry, error));
}
} // namespace

int Launch::run(const char *module, const char *entry, int argc, char *argv[]) {
    std::string error;
    if (auto start = load(module, entry, error))
        return start(argc, argv);
    std::fprintf(stderr, "Die Toolbox konnte nicht geladen werden: %s\n", error.c_str());
    return 1;
}

int Launch::runOr(const char *module, const char *entry, int argc, char *argv[], int missing) {
    std::string error;
    if (auto start = load(module, entry, error))
        return start(argc, argv);
    return missing;
}
