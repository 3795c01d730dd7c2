/*
 * Defines the catalogue's logging category, which by default lets through warnings and anything
 * more severe.
 */
#include "catalog/CatalogLog.h"

Q_LOGGING_CATEGORY(catalogLog, "quenlor.catalog", QtWarningMsg)
