#pragma once

#include <QLoggingCategory>

// Messages of the operating-system layers: files and processes that did not behave as expected.
Q_DECLARE_LOGGING_CATEGORY(platformLog)
