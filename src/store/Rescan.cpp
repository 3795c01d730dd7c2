#include "store/ToolboxStore.h"

void ToolboxStore::rescan() {}
