/*
 * Captures the process's mask once, on first use, and derives every later mask from it.
 */
#include "platform/CreationMask.h"

#include <sys/stat.h>

namespace CreationMask {
namespace {
mode_t &started() {
    static mode_t mask = [] {
        // umask() returns the old mask only while setting another.
        mode_t current = ::umask(022);
        ::umask(current);
        return current;
    }();
    return mask;
}
} // namespace

void restrict() {
    ::umask(started() | S_IWGRP | S_IWOTH);
}

void adopt(mode_t user) {
    // Must precede restrict(), which builds on this value.
    started() = user;
    restrict();
}

mode_t user() {
    return started();
}

void release() {
    ::umask(started());
}

} // namespace CreationMask
