#pragma once

#include <QString>

// Compares two texts the way version strings are compared: runs of decimal digits by their value,
// every other character case-sensitively; a text that ends first is the smaller. Returns <0, 0, >0.
int numericCompare(QStringView a, QStringView b);
