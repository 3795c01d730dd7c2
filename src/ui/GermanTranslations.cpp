#include "ui/GermanTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
const QLocale german(QLocale::German, QLocale::Germany);
std::optional<bool> sessionGerman;

// The session's language as the environment names it, by the C library's order, without asking
// Qt's system locale (asking would fix it).
bool environmentSpeaksGerman() {
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return QLocale(value.section(u'.', 0, 0)).language() == QLocale::German;
    }
    return false;
}
} // namespace

namespace GermanTranslations {

void prepareSystemLocale() {
    sessionGerman = environmentSpeaksGerman();
    if (*sessionGerman)
        return;
    // Qt reads the environment for its system locale once, at the first use: German is read
    // then, and the session's values are put back before the C library or a started program
    // sees them.
    const char *const names[] = {"LC_ALL",         "LC_TIME",     "LC_NUMERIC", "LC_MONETARY",
                                 "LC_MEASUREMENT", "LC_MESSAGES", "LANG",       "LANGUAGE"};
    QList<std::optional<QByteArray>> saved;
    for (const char *name : names)
        saved.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv("LC_ALL", "de_DE.UTF-8");
    QLocale::system();
    for (qsizetype i = 0; i < saved.size(); ++i) {
        if (saved.at(i))
            qputenv(names[i], *saved.at(i));
        else
            qunsetenv(names[i]);
    }
}

bool sessionIsGerman() {
    return sessionGerman.value_or(QLocale::system().language() == QLocale::German);
}

bool install() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QLocale::setDefault(german);
    if (!sessionIsGerman())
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
