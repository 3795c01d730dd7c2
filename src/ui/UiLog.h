#pragma once

#include <QLoggingCategory>

// Messages of the views and presenters.
Q_DECLARE_LOGGING_CATEGORY(uiLog)
