#pragma once

#include <QLoggingCategory>

// Messages of the views and their controllers.
Q_DECLARE_LOGGING_CATEGORY(uiLog)
