#pragma once

#include <sys/types.h>

// The mask for new files and folders. The toolbox never creates anything that others may write,
// whatever mask it was started with (a umask of 000 would make settings, menu entries, lock and
// journal folders writable by every user); the programs it starts get the user's own mask back.
namespace CreationMask {

// Takes write for the group and others out of the process's mask and remembers the mask it had.
// Called once, first thing in the entry of the part that runs (see app/Launch.h).
void restrict();
// For a module loaded after another one called restrict() (each has its own copy of this code):
// takes the mask the process was started with from that one, and restricts as restrict() does.
void adopt(mode_t user);
// The mask the process was started with (before restrict()).
mode_t user();
// Gives the process the mask it was started with back: for a part that hands over to another,
// which restricts it again and must learn the user's own mask.
void release();

} // namespace CreationMask
