#include "app/TrayModule.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {
// The folder of the running executable, with a trailing slash.
std::string executableFolder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string folder(path, size_t(length));
    return folder.substr(0, folder.rfind('/') + 1);
}
} // namespace

int TrayModule::run(int argc, char *argv[]) {
    // Next to the command in the build tree and in an app bundle; below lib/ when installed.
    std::string folder = executableFolder();
    std::string error;
    for (const std::string &candidate :
         {folder + "quenlor-toolbox-tray.so", folder + TRAY_MODULE_FROM_BINDIR}) {
        if (access(candidate.c_str(), F_OK) != 0)
            continue;
        void *module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = dlerror();
            break;
        }
        using Entry = int (*)(int, char **);
        if (auto entry = reinterpret_cast<Entry>(dlsym(module, "quenlorToolboxTrayMain")))
            return entry(argc, argv);
        error = dlerror();
        break;
    }
    if (error.empty())
        error = "quenlor-toolbox-tray.so fehlt";
    std::fprintf(stderr, "Die Oberfläche der Toolbox konnte nicht geladen werden: %s\n", error.c_str());
    return 1;
}
