#include "app/Launch.h"
#include "app/OfflineList.h"

#include <cstring>

// No Qt here: the part that runs brings its own libraries (see Launch.h).
int main(int argc, char *argv[]) {
    const char *first = argc > 1 ? argv[1] : nullptr;
    if (!first || std::strcmp(first, "--panel") == 0)
        return Launch::run("quenlor-toolbox-tray.so", "quenlorToolboxTrayMain", argc, argv);
    if (std::strcmp(first, "screenshot") == 0)
        return Launch::run("quenlor-toolbox-panel.so", "quenlorToolboxScreenshotMain", argc, argv);
    // `list --offline` runs from the cached catalogue in a module of its own when it can; else,
    // and when that module is missing, the whole command lists.
    if (OfflineList::wanted(argc, argv)) {
        int status = Launch::runOr("quenlor-toolbox-list.so", "quenlorToolboxListMain", argc, argv,
                                   OfflineList::elsewhere);
        if (status != OfflineList::elsewhere)
            return status;
    }
    return Launch::run("quenlor-toolbox-commands.so", "quenlorToolboxCommandMain", argc, argv);
}
