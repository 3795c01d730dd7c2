#include "catalog/NormalizedId.h"

QString normalizedID(const QString &name) {
    // Decomposing first splits accented letters into base letter and combining marks; the marks
    // are not letters or numbers and are dropped with the punctuation.
    QString decomposed = name.normalized(QString::NormalizationForm_KD).toLower();
    QString id;
    id.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t code = decomposed.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < decomposed.size() &&
            decomposed.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            if (QChar::isLetterOrNumber(code))
                id += decomposed.mid(i, 2);
            ++i;
            continue;
        }
        if (QChar::isLetterOrNumber(code))
            id += decomposed.at(i);
    }
    return id.toLower();
}
