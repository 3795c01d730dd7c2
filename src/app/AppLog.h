#pragma once

#include <QLoggingCategory>

// Messages of the tray application and the command line.
Q_DECLARE_LOGGING_CATEGORY(appLog)
