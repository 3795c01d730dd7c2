/*
 * Defines the self-update log category; by default only warnings and above get through.
 */
#include "selfupdate/SelfUpdateLog.h"

Q_LOGGING_CATEGORY(selfUpdateLog, "quenlor.selfupdate", QtWarningMsg)
