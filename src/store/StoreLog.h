#pragma once

#include <QLoggingCategory>

// Messages of the store: decisions taken on the user's behalf that no notice reports.
Q_DECLARE_LOGGING_CATEGORY(storeLog)
