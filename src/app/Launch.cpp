#include "app/Launch.h"
#include "platform/Modules.h"

#include <cstdio>

int Launch::run(const char *module, const char *entry, int argc, char *argv[]) {
    std::string error;
    using Entry = int (*)(int, char **);
    if (auto start = reinterpret_cast<Entry>(Modules::entry(module, entry, error)))
        return start(argc, argv);
    std::fprintf(stderr, "Die Toolbox konnte nicht geladen werden: %s\n", error.c_str());
    return 1;
}
