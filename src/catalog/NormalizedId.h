#pragma once

#include <QString>

// The catalogue id of a display name: folded without case and diacritics, letters and numbers
// only, lower-cased. "Foto Läufer 2" gives "fotolaufer2".
QString normalizedID(const QString &name);
