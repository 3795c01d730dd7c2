#pragma once

#include "catalog/CatalogTool.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <variant>

class QTextStream;
class ToolboxStore;

// What the commands that act on entries share: their options, the store they open, the entries
// their arguments name, and the question on the terminal. A new command of that kind is a file
// of its own that uses these.
namespace CommandSupport {

struct Arguments {
    QStringList ids;
    bool yes = false;
    bool all = false;
    // One JSON object per entry on standard output, no progress and no questions.
    bool json = false;
    bool offline = false;
    // Install an entry that is already current once more.
    bool reinstall = false;
    // Run by a timer with nobody there: never ask, never quit a running app.
    bool unattended = false;
};

// Reads the options the command takes; any other option is refused with the usage text.
std::optional<Arguments> parse(const QStringList &raw, const QStringList &options, QTextStream &err);
// Wrong usage: what is missing or too much, then the calls. Returns the exit status.
int usageError(const QString &reason, QTextStream &err);
// The command line acts on the cached catalogue with a fresh scan, as the panel shows it.
std::unique_ptr<ToolboxStore> openStore();
// Commands that change apps first bring the catalogue up to date (cheap: unchanged sources answer
// "not modified"), unless told to stay offline; a failed refresh only warns while a catalogue
// loaded before is there. Without any catalogue the failure is the answer: nothing (the exit
// status is returned).
std::variant<std::unique_ptr<ToolboxStore>, int> openFreshStore(bool offline, QTextStream &err);
// The entry an argument names: its id, else the one entry whose name it is (case and accents
// aside); else why there is none (an unknown or ambiguous name).
std::variant<CatalogTool, QString> find(const ToolboxStore &store, const QString &argument);
// The entries the arguments name, in order. When one is unknown, nothing runs: each unknown name
// is reported (with --json the others too, as not run) and the exit status is returned.
std::variant<QList<CatalogTool>, int> findAll(const ToolboxStore &store, const QStringList &arguments,
                                              bool json, QTextStream &out, QTextStream &err);
// Whether someone is there to answer a question.
bool onTerminal();
// Asks on the terminal; only "j" or "ja" agrees.
bool confirm(const QString &question, QTextStream &err);

// Installs one entry with progress on standard error, or puts its previous version back; Ctrl-C
// cancels a download. An installed entry that is current stays as it is unless --reinstall asks
// for it; a running copy is quit only when confirmed. Prints the entry's report and returns the
// exit status.
int runOperation(ToolboxStore &store, const CatalogTool &tool, const Arguments &arguments, QTextStream &out,
                 QTextStream &err, bool rollback = false);

// The one installed entry a command names, with its store; an exit status when there is none,
// reported (with --json as the entry's JSON object). With refresh, the catalogue is brought up to
// date first (openFreshStore).
struct Target {
    std::unique_ptr<ToolboxStore> store;
    CatalogTool tool;
    Arguments arguments;
};
std::variant<Target, int> target(const QString &command, const QStringList &raw, const QStringList &options,
                                 bool refresh, QTextStream &out, QTextStream &err);

} // namespace CommandSupport
