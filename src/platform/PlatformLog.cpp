/*
 * Prints warnings and worse by default; debug and info need enabling.
 */
#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(platformLog, "quenlor.platform", QtWarningMsg)
