/*
 * Scales a byte count in steps of 1000 and prints it with a German decimal comma and a unit.
 */
#include "catalog/ByteCount.h"

#include <QLocale>
#include <array>

using namespace Qt::StringLiterals;

QString formatByteCount(qint64 bytes) {
    static const std::array<QString, 5> units{u"KB"_s, u"MB"_s, u"GB"_s, u"TB"_s, u"PB"_s};
    QLocale german(QLocale::German, QLocale::Germany);
    if (bytes == 0)
        return u"Null KB"_s;
    if (bytes < 1000 && bytes > -1000)
        return german.toString(bytes) + (bytes == 1 || bytes == -1 ? u" Byte"_s : u" Bytes"_s);
    double value = double(bytes);
    int unit = -1;
    // At least one pass is certain, since smaller magnitudes have returned above, so unit is no
    // longer -1 when it indexes the table.
    while (std::abs(value) >= 1000 && unit + 1 < int(units.size())) {
        value /= 1000;
        ++unit;
    }
    // Kilobytes without decimals, megabytes with one, larger units with two; trailing zeros dropped.
    int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    QString number = german.toString(value, 'f', decimals);
    if (decimals > 0) {
        // 2000000 gives "2,0", which loses its zero and then the bare comma: "2 MB".
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(german.decimalPoint()))
            number.chop(german.decimalPoint().size());
    }
    return number + u' ' + units[unit];
}
