/*
 * Defines the logging category behind appLog(); by default it lets through warnings and worse, not
 * debug or info messages.
 */
#include "app/AppLog.h"

Q_LOGGING_CATEGORY(appLog, "quenlor.app", QtWarningMsg)
