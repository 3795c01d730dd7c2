#pragma once

#include <cstring>

// `list --offline` from the cached catalogue alone (OfflineView), in a module of its own that
// needs none of the store's network, D-Bus, archive and signature libraries: listing is what
// scripts and the shell's completions call most often.
namespace OfflineList {

// The module's answer when it cannot give the whole answer: the command runs `list` instead.
constexpr int elsewhere = 3;

// Whether the arguments (with the program's name first) are `list --offline` with nothing but
// --json or --ids beside it. Plain C, for the command's start before anything of Qt.
inline bool wanted(int argc, char *argv[]) {
    if (argc < 3 || std::strcmp(argv[1], "list") != 0)
        return false;
    bool offline = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offline") == 0)
            offline = true;
        else if (std::strcmp(argv[i], "--json") != 0 && std::strcmp(argv[i], "--ids") != 0)
            return false;
    }
    return offline;
}

} // namespace OfflineList
