#pragma once

#include <QLoggingCategory>

// Messages of downloads and installs: resumed downloads, work folders that could not be removed.
Q_DECLARE_LOGGING_CATEGORY(installLog)
