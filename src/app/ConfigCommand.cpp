/*
 * Shows or changes settings according to the number of arguments: none lists every key, one prints
 * its value, two store a new value. Arguments are checked before anything is written, and each
 * rejected call returns the usage status. Values pass through TerminalText::clean() before they
 * are printed.
 */
#include "app/CommandLine.h"
#include "app/TerminalText.h"
#include "install/Installer.h"
#include "platform/ApplicationFolders.h"
#include "store/Settings.h"
#include "store/ToolboxStore.h"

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
    // The note appears only if both conditions hold, and goes to the error stream so that the
    // key=value lines on the output stay parseable.
    if (settings.installLocation() == u"system"_s && !Installer::canPlaceInto(system))
        err << u"Hinweis: Für „"_s << system
            << u"“ fehlen die Schreibrechte. Neue Apps kommen nach ~/Applications mit:\n"
               u"  quenlor-toolbox config installLocation user\n"_s;
}
} // namespace

int CommandLine::config(const QStringList &arguments, QTextStream &out, QTextStream &err) {
    Settings settings;
    if (arguments.isEmpty()) {
        for (const auto &key : Settings::keys())
            out << key.name << u'=' << TerminalText::clean(asText(settings.value(key.name))) << u'\n';
        locationNote(settings, err);
        return success;
    }
    // An unquoted value of two words arrives as three arguments with its key; it is refused here
    // rather than stored without its last word.
    if (arguments.size() > 2) {
        err << u"„config“ nimmt höchstens einen Schlüssel und einen Wert; ein Wert mit Leerzeichen steht in "
               u"Anführungszeichen.\n"_s
            << usageText();
        return usage;
    }
    const QString &name = arguments.at(0);
    // Past this check the name is a known key, which the reading and the writing below rely on.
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
        // A single value is printed bare, without "key=", and the note follows only for the
        // setting it concerns.
        if (name == SettingKeys::installLocation)
            locationNote(settings, err);
        return success;
    }
    // A returned text means the value was not accepted; it explains why and is shown to the user.
    if (auto problem = settings.setFromText(name, arguments.at(1))) {
        err << TerminalText::clean(*problem) << u'\n';
        return usage;
    }
    // The menu follows at once: a store's look-up brings the desktop entries in step.
    if (name == SettingKeys::desktopEntries) {
        // The object is built for the effect of its construction alone and destroyed at the end of
        // this block; background tasks stay off because the command ends right after.
        [[maybe_unused]] ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
    }
    return success;
}
