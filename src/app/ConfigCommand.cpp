#include "app/CommandLine.h"
#include "app/TerminalText.h"
#include "install/Installer.h"
#include "platform/ApplicationFolders.h"
#include "store/CatalogueStore.h"
#include "store/InstalledApps.h"
#include "store/Settings.h"
#include "store/StoreOptions.h"

#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {
QString asText(const QVariant &value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? u"true"_s : u"false"_s;
    return value.toString();
}

// When new apps go to a system folder this user may not write, says how to switch.
void locationNote(const Settings &settings, QTextStream &err) {
    QString system = ApplicationFolders::system();
    if (settings.installLocation() == u"system"_s && !Installer::canPlaceInto(system))
        err << u"Hinweis: "_s << TerminalText::clean(Installer::noWriteAccessText(system)) << u' '
            << Installer::userFolderHint() << u'\n';
}

// Standard output keeps KEY=VALUE for scripts; the locks and where they come from go to
// standard error, one line each.
void lockNote(const Settings &settings, const QString &name, QTextStream &err) {
    if (auto file = settings.lockOrigin(name))
        err << u"Gesperrt: „"_s << name << u"“ ist vom Administrator festgelegt ("_s
            << TerminalText::clean(*file) << u").\n"_s;
}
} // namespace

int CommandLine::config(const QStringList &arguments, QTextStream &out, QTextStream &err) {
    Settings settings;
    if (arguments.isEmpty()) {
        for (const auto &key : Settings::keys())
            out << key.name << u'=' << TerminalText::clean(asText(settings.value(key.name))) << u'\n';
        out.flush();
        for (const auto &key : Settings::keys())
            lockNote(settings, key.name, err);
        locationNote(settings, err);
        return success;
    }
    // The words the shell completions offer for a key's value, one a line.
    if (arguments.size() == 2 && arguments.at(0) == u"--words"_s) {
        if (auto key = Settings::key(arguments.at(1)))
            for (const QString &word : key->words)
                out << word << u'\n';
        return success;
    }
    if (arguments.size() > 2) {
        err << u"„config“ nimmt höchstens einen Schlüssel und einen Wert; ein Wert mit Leerzeichen steht in "
               u"Anführungszeichen.\n"_s
            << usageText();
        return usage;
    }
    const QString &name = arguments.at(0);
    if (!Settings::key(name)) {
        QStringList known;
        for (const auto &key : Settings::keys())
            known.append(key.name);
        err << u"Unbekannte Einstellung „"_s << TerminalText::clean(name) << u"“. Bekannt sind: "_s
            << known.join(u", "_s) << u".\n"_s;
        return usage;
    }
    if (arguments.size() == 1) {
        out << TerminalText::clean(asText(settings.value(name))) << u'\n';
        out.flush();
        lockNote(settings, name, err);
        if (name == SettingKeys::installLocation)
            locationNote(settings, err);
        return success;
    }
    if (auto refusal = settings.setFromText(name, arguments.at(1))) {
        err << TerminalText::clean(refusal->text) << u'\n';
        return refusal->kind == Settings::Refusal::Kind::notWritten ? failed : usage;
    }
    // What follows a change on disk (menu entries, kept copies) is a rescan of the installed apps
    // against the cached catalogue, as the tray's store does after the same change.
    if (Settings::key(name)->followUp == Settings::FollowUp::rescan) {
        const StoreOptions options{.startBackgroundTasks = false};
        StoreNetwork network(options);
        CatalogueStore catalogue(settings, network);
        catalogue.loadCached();
        InstalledApps(settings, catalogue, options, nullptr).rescan();
    }
    return success;
}
