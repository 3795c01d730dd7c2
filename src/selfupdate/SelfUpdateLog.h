#pragma once

#include <QLoggingCategory>

// Messages of the toolbox's own updates: checks that failed.
Q_DECLARE_LOGGING_CATEGORY(selfUpdateLog)
