#pragma once

#include <QLoggingCategory>

// Messages of the catalogue's readers: members dropped from a feed or an answer, and why.
Q_DECLARE_LOGGING_CATEGORY(catalogLog)
