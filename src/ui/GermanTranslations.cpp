#include "ui/GermanTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace GermanTranslations {

bool install() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(german);
    if (QLocale::system().language() != QLocale::German)
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    bool all = true;
    for (const QString &catalogue : {u"qtbase"_s, u"qtdeclarative"_s}) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(german, catalogue, u"_"_s, folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
            all = false;
        }
    }
    return all;
}

} // namespace GermanTranslations
