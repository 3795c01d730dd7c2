/*
 * Picks the function for a command line and passes its exit status back to the caller. run()
 * itself answers only help, version and unknown commands; other commands get the arguments after
 * their name, still unparsed, and the two text streams they need. Output that was asked for goes
 * to out, complaints go to err.
 */
#include "app/CommandLine.h"

#include "BuildConfig.h"
#include "app/TerminalText.h"

#include <QTextStream>

using namespace Qt::StringLiterals;

namespace CommandLine {

// Kept by hand: a new command needs both a branch in run() and its line here.
QString usageText() {
    return u"Aufruf:\n"
           u"  quenlor-toolbox                     Tray-Anwendung\n"
           u"  quenlor-toolbox --panel             Tray-Anwendung, Fenster beim Start geöffnet\n"
           u"  quenlor-toolbox list [--json] [--offline] [--ids]\n"
           u"  quenlor-toolbox install ID... [--yes] [--json] [--offline] [--reinstall]\n"
           u"  quenlor-toolbox update --all [--yes | --unattended] [--json] [--offline]\n"
           u"  quenlor-toolbox rollback ID [--yes] [--json] [--offline]\n"
           u"  quenlor-toolbox uninstall ID [--yes] [--json]\n"
           u"  quenlor-toolbox open ID | reveal ID\n"
           u"  quenlor-toolbox config [KEY [VALUE]]\n"
           u"  quenlor-toolbox mirror ORDNER [ID...] [--json]\n"
           u"  quenlor-toolbox screenshot VIEW DATEI.png [--expand ID] [--confirm ID] [--notice TEXT]\n"
           u"                             [--progress ID:PROZENT] [--dark] [--scale 1|2]\n"
           u"  quenlor-toolbox --help | --version\n"
           u"\n"
           u"\n"
           u"Mit --json steht je genannter App ein JSON-Objekt auf einer Zeile: id, from, to, outcome\n"
           u"(installed, updated, restored, removed, unchanged, failed, skipped; bei mirror auch mirrored)\n"
           u"und message.\n"
           u"--reinstall installiert eine aktuelle App noch einmal; --unattended (für den Timer) fragt nie\n"
           u"und beendet keine laufende App.\n"
           u"Exit-Status: 0 erledigt, 1 Vorgang fehlgeschlagen, 2 falscher Aufruf oder unbekannte ID.\n"
           u"Mehr dazu: man quenlor-toolbox\n"_s;
}

// The values come from BuildConfig, so this text also tells which trust anchor and team the binary
// was built with.
QString versionText() {
    return u"Quenlor Toolbox "_s + BuildConfig::version() + u" (Build "_s + BuildConfig::build() +
           u")\nTeam: "_s + BuildConfig::teamId() + u"\nVertrauensanker: "_s +
           BuildConfig::trustAnchorFile() + u'\n';
}

int run(const QStringList &arguments, QTextStream &out, QTextStream &err) {
    // With no command typed, value(1) is an empty string and mid(2) an empty list, without an
    // index error. Such a call matches no branch and ends at the message for unknown commands,
    // with status 2.
    QString command = arguments.value(1);
    QStringList rest = arguments.mid(2);
    // Help and version come first, wherever they stand, as with other programs.
    if (rest.contains(u"--help"_s) || rest.contains(u"-h"_s))
        command = u"--help"_s;
    // A help option among the arguments has replaced the command by now, so "install ID --help"
    // installs nothing. The version options count only in the command's own place.
    if (command == u"--version"_s || command == u"-V"_s) {
        out << versionText();
        return success;
    }
    if (command == u"list"_s)
        return list(rest, out, err);
    if (command == u"config"_s)
        return config(rest, out, err);
    if (command == u"install"_s)
        return install(rest, out, err);
    if (command == u"update"_s)
        return update(rest, out, err);
    if (command == u"rollback"_s)
        return rollback(rest, out, err);
    if (command == u"uninstall"_s)
        return uninstall(rest, out, err);
    if (command == u"mirror"_s)
        return mirror(rest, out, err);
    // One function serves both commands, so it is the one that also needs the command's name.
    if (command == u"open"_s || command == u"reveal"_s)
        return openOrReveal(command, rest, err);
    if (command == u"--help"_s || command == u"-h"_s || command == u"help"_s) {
        out << usageText();
        return success;
    }
    // The usage text goes to err here, so a script reading standard output gets no help text in
    // place of a result.
    err << u"Unbekannter Befehl „"_s << TerminalText::clean(command) << u"“.\n"_s << usageText();
    return usage;
}

} // namespace CommandLine
