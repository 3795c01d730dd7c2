/*
 * Walks both texts in step and compares digit runs as whole numbers and other characters one by
 * one. The first difference decides, so "1.10" is greater than "1.9" because 10 is greater than 9.
 */
#include "catalog/NumericCompare.h"

namespace {
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Compares two digit runs by value without converting them, so runs of any length work.
int compareDigitRuns(QStringView a, QStringView b) {
    // The last digit stays, so "000" becomes "0" and equals it.
    while (a.size() > 1 && a.front() == u'0')
        a = a.sliced(1);
    while (b.size() > 1 && b.front() == u'0')
        b = b.sliced(1);
    // Without leading zeros, the longer run is the larger number; at equal length, text order is
    // number order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
} // namespace

int numericCompare(QStringView a, QStringView b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            qsizetype endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            if (int order = compareDigitRuns(a.sliced(i, endA - i), b.sliced(j, endB - j)))
                return order;
            // Equal runs may differ in length, as "01" and "1" do, so the two positions advance
            // separately.
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}
