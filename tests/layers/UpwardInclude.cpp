// Built only by the layer test, which expects it not to compile: a file of the install layer may
// not see the store above it.
#include "store/ToolboxStore.h"
