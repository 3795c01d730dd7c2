#pragma once

#include <QString>

// A file size for display: decimal units of 1000 in German number format ("12,3 MB").
QString formatByteCount(qint64 bytes);
