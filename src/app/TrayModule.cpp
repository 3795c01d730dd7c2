/*
 * Resolves the tray's entry point by name at run time and calls it through a function pointer,
 * whose signature must match the exported function.
 */
#include "app/TrayModule.h"
#include "platform/Modules.h"

#include <cstdio>

int TrayModule::run(int argc, char *argv[]) {
    std::string error;
    using Entry = int (*)(int, char **);
    if (auto entry = reinterpret_cast<Entry>(
            Modules::entry("quenlor-toolbox-tray.so", "quenlorToolboxTrayMain", error)))
        return entry(argc, argv);
    std::fprintf(stderr, "Die Oberfläche der Toolbox konnte nicht geladen werden: %s\n", error.c_str());
    return 1;
}
