// Built by the layer test: a file of the install layer sees its own headers and those below.
#include "catalog/CatalogTool.h"
#include "install/Outcome.h"
#include "platform/PlainNames.h"
