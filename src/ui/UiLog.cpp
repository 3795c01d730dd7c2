/*
 * Defines the category object behind uiLog, under the name "quenlor.ui".
 */
#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(uiLog, "quenlor.ui")
