#include "platform/Modules.h"

#include <dlfcn.h>
#include <unistd.h>

namespace {
// The folder of the running executable, with a trailing slash.
std::string executableFolder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    // readlink() adds no terminating zero, so the length has to be passed along.
    std::string folder(path, size_t(length));
    return folder.substr(0, folder.rfind('/') + 1);
}
} // namespace

namespace Modules {

void *entry(const char *fileName, const char *entry, std::string &error) {
    std::string folder = executableFolder();
    for (const std::string &candidate :
         {folder + fileName, folder + MODULE_FOLDER_FROM_BINDIR + "/" + fileName}) {
        if (access(candidate.c_str(), F_OK) != 0)
            continue;
        // Functions are bound when first called, as they are for the libraries a program links
        // at its start; binding all of them now would cost a start that calls few of them (the
        // modules are linked with -z defs, so none is missing).
        void *module = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!module) {
            error = dlerror();
            return nullptr;
        }
        if (void *address = dlsym(module, entry))
            return address;
        error = std::string(entry) + " fehlt in " + candidate;
        return nullptr;
    }
    error = std::string(fileName) + " fehlt";
    return nullptr;
}

} // namespace Modules
