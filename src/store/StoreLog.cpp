/*
 * Defines the store's log category, which drops info and debug messages by default.
 */
#include "store/StoreLog.h"

Q_LOGGING_CATEGORY(storeLog, "quenlor.store", QtWarningMsg)
