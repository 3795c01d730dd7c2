/*
 * Defines the install log category, which by default drops messages below warnings.
 */
#include "install/InstallLog.h"

Q_LOGGING_CATEGORY(installLog, "quenlor.install", QtWarningMsg)
