/*
 * Holds the steps that commands share: splitting the arguments, opening a store, turning ids or
 * names into catalogue entries, and running an install or rollback with its progress. Where a
 * function returns a variant with an int, the int is an exit status whose reason has already been
 * reported, so the caller just returns it. Questions, warnings and progress go to err, which
 * leaves out to the results. target() chains the first steps for a command that takes exactly one
 * installed app.
 */
#include "app/CommandSupport.h"

#include "app/CommandLine.h"
#include "app/EntryReport.h"
#include "app/TerminalText.h"
#include "store/ToolboxStore.h"

#include "catalog/ByteCount.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace CommandSupport {

// Each command passes the options it accepts, so one that is valid elsewhere is still refused
// here. Words without two leading dashes are collected as ids, in the order typed and with
// repeats. An accepted option that has no flag below lands in ids too.
std::optional<Arguments> parse(const QStringList &raw, const QStringList &options, QTextStream &err) {
    Arguments arguments;
    for (const auto &argument : raw) {
        if (argument.startsWith(u"--"_s) && !options.contains(argument)) {
            err << u"Unbekannte Option „"_s << TerminalText::clean(argument) << u"“.\n"_s
                << CommandLine::usageText();
            return std::nullopt;
        }
        if (argument == u"--yes"_s)
            arguments.yes = true;
        else if (argument == u"--all"_s)
            arguments.all = true;
        else if (argument == u"--json"_s)
            arguments.json = true;
        else if (argument == u"--offline"_s)
            arguments.offline = true;
        else if (argument == u"--reinstall"_s)
            arguments.reinstall = true;
        else if (argument == u"--unattended"_s)
            arguments.unattended = true;
        else
            arguments.ids.append(argument);
    }
    return arguments;
}

int usageError(const QString &reason, QTextStream &err) {
    err << reason << u'\n' << CommandLine::usageText();
    return CommandLine::usage;
}

std::unique_ptr<ToolboxStore> openStore() {
    auto store = std::make_unique<ToolboxStore>(ToolboxStore::Options{.startBackgroundTasks = false});
    store->start();
    return store;
}

// Returns a started store, or the exit status if there is no catalogue to work with. Offline, the
// store is handed over as start() left it, even if it has no entries.
std::variant<std::unique_ptr<ToolboxStore>, int> openFreshStore(bool offline, QTextStream &err) {
    auto store = openStore();
    if (offline)
        return store;
    // Blocks until the coroutine has finished but keeps an event loop running, which the refresh
    // needs for its network replies.
    QCoro::waitFor(store->refresh());
    if (store->loadError()) {
        QString reason = TerminalText::clean(*store->loadError());
        // A failed refresh is fatal only without entries. With an earlier catalogue loaded, the
        // command goes on after a warning.
        bool nothingLoaded = store->tools().isEmpty();
        if (nothingLoaded)
            err << reason << u'\n';
        else
            err << u"Warnung: "_s << reason << u" Es gilt der zuletzt geladene Katalog.\n"_s;
        err.flush();
        if (nothingLoaded)
            return CommandLine::failed;
    }
    return store;
}

namespace {
// A name folded the way the search compares: without case and diacritics.
QString folded(const QString &text) {
    // Decomposition splits "ü" into "u" and a combining mark, which the loop drops. "Müller  App"
    // thus becomes "muller app", the double space reduced by simplified().
    QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            result += c;
    return result.toCaseFolded().simplified();
}
} // namespace

// Gives the entry, or the reason why there is none as text that is not yet cleaned for the
// terminal. An exact id wins over any name, so an app stays reachable by its id even if another
// app bears that id as its name.
std::variant<CatalogTool, QString> find(const ToolboxStore &store, const QString &argument) {
    for (const auto &tool : store.tools())
        if (tool.id == argument)
            return tool;
    QString wanted = folded(argument);
    QList<CatalogTool> named;
    // An argument that folds to nothing, such as one of blanks, must not match a name that does
    // the same.
    for (const auto &tool : store.tools())
        if (!wanted.isEmpty() && folded(tool.release.name) == wanted)
            named.append(tool);
    if (named.size() == 1)
        return named.first();
    // Several apps may share a folded name; the user has to choose, since taking the first would
    // act on an arbitrary one.
    if (named.size() > 1) {
        QStringList ids;
        for (const auto &tool : named)
            ids.append(tool.id);
        return u"„"_s + argument + u"“ passt zu mehreren Apps: "_s + ids.join(u", "_s) +
               u". Bitte die ID angeben."_s;
    }
    return u"Unbekannte App „"_s + argument + u"“. „quenlor-toolbox list“ zeigt alle."_s;
}

// All or nothing: every argument is looked up before the caller gets a list, so one unknown id
// keeps the command from acting on the others. The list follows the order of the arguments.
std::variant<QList<CatalogTool>, int> findAll(const ToolboxStore &store, const QStringList &arguments,
                                              bool json, QTextStream &out, QTextStream &err) {
    QList<std::variant<CatalogTool, QString>> found;
    bool missing = false;
    for (const auto &argument : arguments) {
        found.append(find(store, argument));
        missing = missing || std::holds_alternative<QString>(found.last());
    }
    if (!missing) {
        QList<CatalogTool> tools;
        for (const auto &entry : found)
            tools.append(std::get<CatalogTool>(entry));
        return tools;
    }
    // found and arguments run in parallel, so index i names the same app in both. JSON gets an
    // object for each argument, including those found but skipped; plain text names only the
    // unknown ones.
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (auto *reason = std::get_if<QString>(&found[i])) {
            if (json)
                EntryReport::unknown(arguments[i], *reason).print(true, out, err);
            else
                err << TerminalText::clean(*reason) << u'\n';
        } else if (json) {
            EntryReport::skipped(store, std::get<CatalogTool>(found[i]),
                                 u"Nicht ausgeführt: Eine andere genannte App ist unbekannt."_s)
                .print(true, out, err);
        }
    }
    err.flush();
    return CommandLine::usage;
}

// Standard output does not matter here: the question goes to standard error and the answer comes
// from standard input, so results can be piped while the user is still asked.
bool onTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

bool confirm(const QString &question, QTextStream &err) {
    err << TerminalText::clean(question) << u" [j/N] "_s;
    err.flush();
    QTextStream in(stdin);
    // End of input and a bare Enter both give an empty answer, which counts as no.
    QString answer = in.readLine().trimmed().toLower();
    return answer == u"j"_s || answer == u"ja"_s;
}

namespace {
// The signal handler does nothing but set this flag, as very little else is allowed in one. The
// timer in runOperation() acts on it.
volatile std::sig_atomic_t interrupted = 0;

// Draws download progress and the later phases on standard error.
class ProgressPrinter : public QObject {
public:
    ProgressPrinter(ToolboxStore &store, const CatalogTool &tool, QTextStream &err)
        : store(store), tool(tool), err(err), terminal(isatty(STDERR_FILENO)) {
        clock.start();
        // With this as context, the connection ends with the printer, so no later phase change
        // reaches a destroyed object.
        connect(&store, &ToolboxStore::phasesChanged, this, [this] { update(); });
    }
    ~ProgressPrinter() override {
        // The bar is redrawn in place without a line break, so whatever is printed next would
        // continue on its line.
        if (terminal && drewBar)
            err << u'\n';
        err.flush();
    }

private:
    void update() {
        auto phase = store.phases().constFind(tool.id);
        if (phase == store.phases().constEnd())
            return;
        // A download that carries a note shows the note instead of the bar.
        if (phase->kind != Phase::Kind::downloading || !phase->note.isEmpty()) {
            QString text = phase->kind == Phase::Kind::verifying    ? u"Wird geprüft …"_s
                           : phase->kind == Phase::Kind::installing ? u"Wird installiert …"_s
                                                                    : TerminalText::clean(phase->note);
            // phasesChanged can fire again with the same text, which is printed once.
            if (text != lastText) {
                if (terminal && drewBar)
                    err << u'\n';
                drewBar = false;
                err << text << u'\n';
                err.flush();
                lastText = text;
            }
            return;
        }
        // Nothing has come yet (the request is on its way, or a delta is still planning): no line
        // of zeros.
        auto [received, total] = store.transferred(tool.id);
        if (received <= 0)
            return;
        int percent = int(phase->fraction * 100);
        // In a log file, one line for each ten percent is enough: after 23 %, nothing is written
        // until 30 %.
        if (!terminal && percent / 10 == lastDecile)
            return;
        lastDecile = percent / 10;
        // The lower bound avoids a division by zero in the first millisecond. The rate is the
        // average since the printer was made: 6,000,000 bytes after 3,000 ms give 2,000,000 a
        // second.
        double seconds = std::max(0.001, clock.elapsed() / 1000.0);
        // Twenty characters of five percent each: 47 % gives nine "#" and eleven ".".
        QString bar = QString(percent / 5, u'#') + QString(20 - percent / 5, u'.');
        QString line = u"%1 [%2] %3 %, "_s.arg(TerminalText::clean(tool.release.name), bar).arg(percent, 3) +
                       formatByteCount(received);
        if (total > 0)
            line += u" von "_s + formatByteCount(total);
        line += u", "_s + formatByteCount(qint64(double(received) / seconds)) + u"/s"_s;
        err << (terminal ? u"\r"_s : QString()) << line << (terminal ? QString() : u"\n"_s);
        err.flush();
        drewBar = true;
    }

    ToolboxStore &store;
    CatalogTool tool;
    QTextStream &err;
    bool terminal;
    bool drewBar = false;
    // Starts below every real value, so that the first line, at 0 to 9 %, is printed as well.
    int lastDecile = -1;
    QString lastText;
    QElapsedTimer clock;
};
} // namespace

// Runs one install, update or rollback and returns the exit status. Cases that need no work or
// lack consent are settled first, before the store is touched.
int runOperation(ToolboxStore &store, const CatalogTool &tool, const Arguments &arguments, QTextStream &out,
                 QTextStream &err, bool rollback) {
    auto from = store.installedVersion(tool.id);
    if (!rollback && from && !store.hasUpdate(tool) && !arguments.reinstall)
        return EntryReport::unchanged(store, tool).print(arguments.json, out, err);
    if (from && store.runningApp(tool)) {
        QString question =
            tool.release.name + (rollback ? u" läuft gerade und wird für das Wiederherstellen beendet."_s
                                          : u" läuft gerade und wird für das Update beendet."_s);
        // Checked before --yes, so an unattended run never ends a running app, whatever else was
        // given. Skipping counts as success.
        if (arguments.unattended) {
            EntryReport::skipped(store, tool, tool.release.name + u" läuft gerade und wurde nicht beendet."_s)
                .print(arguments.json, out, err);
            return CommandLine::success;
        }
        // A JSON caller is never asked, as a script would hang on the question; without --yes it
        // gets a skipped entry and status 1.
        bool ask = !arguments.json && onTerminal();
        if (!arguments.yes && !(ask && confirm(question, err))) {
            if (arguments.json)
                EntryReport::skipped(store, tool, question + u" Mit --yes bestätigen."_s)
                    .print(true, out, err);
            else if (!ask)
                err << TerminalText::clean(question) << u" Mit --yes bestätigen.\n"_s;
            return CommandLine::failed;
        }
    }
    store.operations().clearNotice();
    std::optional<ProgressPrinter> printer;
    if (!arguments.json)
        printer.emplace(store, tool, err);
    // Cleared so that an interrupt left over from an earlier app does not cancel this one.
    interrupted = 0;
    auto previous = std::signal(SIGINT, [](int) { interrupted = 1; });
    QTimer watch;
    // Cancelling happens here in the event loop because the handler must not call into Qt. The
    // operation then ends through its normal path, at most about 100 ms after the key press.
    QObject::connect(&watch, &QTimer::timeout, &store, [&] {
        if (interrupted) {
            interrupted = 0;
            store.cancel(tool);
        }
    });
    watch.start(100);
    Outcome outcome = outcomeOf([&] { return rollback ? store.rollback(tool) : store.install(tool); });
    watch.stop();
    std::signal(SIGINT, previous);
    // Destroyed before the report, so that the bar's line is closed first.
    printer.reset();
    return EntryReport::of(outcome).print(arguments.json, out, err);
}

// Arguments are checked before a store is opened, so a wrong call costs no refresh.
std::variant<Target, int> target(const QString &command, const QStringList &raw, const QStringList &options,
                                 bool refresh, QTextStream &out, QTextStream &err) {
    auto arguments = parse(raw, options, err);
    if (!arguments)
        return CommandLine::usage;
    if (arguments->ids.isEmpty())
        return usageError(u"„"_s + command + u"“ braucht die ID (oder den Namen) einer App."_s, err);
    if (arguments->ids.size() > 1)
        return usageError(u"„"_s + command + u"“ nimmt genau eine App, nicht "_s +
                              QString::number(arguments->ids.size()) + u"."_s,
                          err);
    std::unique_ptr<ToolboxStore> store;
    if (refresh) {
        auto opened = openFreshStore(arguments->offline, err);
        if (auto *status = std::get_if<int>(&opened))
            return *status;
        store = std::move(std::get<std::unique_ptr<ToolboxStore>>(opened));
    } else {
        store = openStore();
    }
    auto found = findAll(*store, arguments->ids, arguments->json, out, err);
    if (auto *status = std::get_if<int>(&found))
        return *status;
    // Exactly one id was passed in, so the list has exactly one entry.
    CatalogTool tool = std::get<QList<CatalogTool>>(found).first();
    if (!store->installed().contains(tool.id))
        return EntryReport::failedFor(*store, tool, tool.release.name + u" ist nicht installiert."_s)
            .print(arguments->json, out, err);
    return Target{std::move(store), tool, *arguments};
}

} // namespace CommandSupport
