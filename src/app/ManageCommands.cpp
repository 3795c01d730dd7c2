#include "app/CommandLine.h"
#include "app/EntryReport.h"
#include "app/TerminalText.h"
#include "catalog/ByteCount.h"
#include "install/Installer.h"
#include "store/ToolboxStore.h"
#include "ui/FooterPresenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>
#include <variant>

using namespace Qt::StringLiterals;

namespace {
volatile std::sig_atomic_t interrupted = 0;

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

// Wrong usage: what is missing or too much, then the calls.
int usageError(const QString &reason, QTextStream &err) {
    err << reason << u'\n' << CommandLine::usageText();
    return CommandLine::usage;
}

// The command line acts on the cached catalogue with a fresh scan, as the panel shows it.
std::unique_ptr<ToolboxStore> openStore() {
    auto store = std::make_unique<ToolboxStore>(ToolboxStore::Options{.startBackgroundTasks = false});
    store->start();
    return store;
}

// Commands that change apps first bring the catalogue up to date (cheap: unchanged sources answer
// "not modified"), unless told to stay offline; a failed refresh only warns while a catalogue
// loaded before is there. Without any catalogue the failure is the answer: nothing (the exit
// status is returned).
std::variant<std::unique_ptr<ToolboxStore>, int> openFreshStore(bool offline, QTextStream &err) {
    auto store = openStore();
    if (offline)
        return store;
    QCoro::waitFor(store->refresh());
    if (store->loadError()) {
        QString reason = TerminalText::clean(*store->loadError());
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

// A name folded the way the search compares: without case and diacritics.
QString folded(const QString &text) {
    QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            result += c;
    return result.toCaseFolded().simplified();
}

// The entry an argument names: its id, else the one entry whose name it is (case and accents
// aside); else why there is none (an unknown or ambiguous name).
std::variant<CatalogTool, QString> find(const ToolboxStore &store, const QString &argument) {
    for (const auto &tool : store.tools())
        if (tool.id == argument)
            return tool;
    QString wanted = folded(argument);
    QList<CatalogTool> named;
    for (const auto &tool : store.tools())
        if (!wanted.isEmpty() && folded(tool.release.name) == wanted)
            named.append(tool);
    if (named.size() == 1)
        return named.first();
    if (named.size() > 1) {
        QStringList ids;
        for (const auto &tool : named)
            ids.append(tool.id);
        return u"„"_s + argument + u"“ passt zu mehreren Apps: "_s + ids.join(u", "_s) +
               u". Bitte die ID angeben."_s;
    }
    return u"Unbekannte App „"_s + argument + u"“. „quenlor-toolbox list“ zeigt alle."_s;
}

// The entries the arguments name, in order. When one is unknown, nothing runs: each unknown name
// is reported (with --json the others too, as not run) and the exit status is returned.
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

bool onTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

// Asks on the terminal; only "j" or "ja" agrees.
bool confirm(const QString &question, QTextStream &err) {
    err << TerminalText::clean(question) << u" [j/N] "_s;
    err.flush();
    QTextStream in(stdin);
    QString answer = in.readLine().trimmed().toLower();
    return answer == u"j"_s || answer == u"ja"_s;
}

// Draws download progress and the later phases on standard error.
class ProgressPrinter : public QObject {
public:
    ProgressPrinter(ToolboxStore &store, const CatalogTool &tool, QTextStream &err)
        : store(store), tool(tool), err(err), terminal(isatty(STDERR_FILENO)) {
        clock.start();
        connect(&store, &ToolboxStore::phasesChanged, this, [this] { update(); });
    }
    ~ProgressPrinter() override {
        if (terminal && drewBar)
            err << u'\n';
        err.flush();
    }

private:
    void update() {
        auto phase = store.phases().constFind(tool.id);
        if (phase == store.phases().constEnd())
            return;
        if (phase->kind != Phase::Kind::downloading || !phase->note.isEmpty()) {
            QString text = phase->kind == Phase::Kind::verifying    ? u"Wird geprüft …"_s
                           : phase->kind == Phase::Kind::installing ? u"Wird installiert …"_s
                                                                    : TerminalText::clean(phase->note);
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
        if (!terminal && percent / 10 == lastDecile)
            return;
        lastDecile = percent / 10;
        double seconds = std::max(0.001, clock.elapsed() / 1000.0);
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
    int lastDecile = -1;
    QString lastText;
    QElapsedTimer clock;
};

// Installs one entry with progress, or puts its previous version back; Ctrl-C cancels a download.
// An installed entry that is current stays as it is unless --reinstall asks for it. Returns the
// exit status.
int installOne(ToolboxStore &store, const CatalogTool &tool, const Arguments &arguments, QTextStream &out,
               QTextStream &err, bool rollback = false) {
    auto from = store.installedVersion(tool.id);
    if (!rollback && from && !store.hasUpdate(tool) && !arguments.reinstall)
        return EntryReport::unchanged(store, tool).print(arguments.json, out, err);
    if (from && store.runningApp(tool)) {
        QString question =
            tool.release.name + (rollback ? u" läuft gerade und wird für das Wiederherstellen beendet."_s
                                          : u" läuft gerade und wird für das Update beendet."_s);
        if (arguments.unattended) {
            EntryReport::skipped(store, tool, tool.release.name + u" läuft gerade und wurde nicht beendet."_s)
                .print(arguments.json, out, err);
            return CommandLine::success;
        }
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
    interrupted = 0;
    auto previous = std::signal(SIGINT, [](int) { interrupted = 1; });
    QTimer watch;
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
    printer.reset();
    return EntryReport::of(outcome).print(arguments.json, out, err);
}
} // namespace

int CommandLine::install(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto arguments = parse(raw, {u"--yes"_s, u"--json"_s, u"--offline"_s, u"--reinstall"_s}, err);
    if (!arguments)
        return usage;
    if (arguments->ids.isEmpty())
        return usageError(u"„install“ braucht die ID (oder den Namen) mindestens einer App."_s, err);
    auto opened = openFreshStore(arguments->offline, err);
    if (auto *status = std::get_if<int>(&opened))
        return *status;
    auto &store = std::get<std::unique_ptr<ToolboxStore>>(opened);
    auto found = findAll(*store, arguments->ids, arguments->json, out, err);
    if (auto *status = std::get_if<int>(&found))
        return *status;
    int status = success;
    for (const auto &tool : std::get<QList<CatalogTool>>(found))
        status = std::max(status, installOne(*store, tool, *arguments, out, err));
    return status;
}

int CommandLine::update(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto arguments =
        parse(raw, {u"--all"_s, u"--yes"_s, u"--json"_s, u"--offline"_s, u"--unattended"_s}, err);
    if (!arguments)
        return usage;
    if (!arguments->all || !arguments->ids.isEmpty())
        return usageError(
            arguments->ids.isEmpty()
                ? u"„update“ braucht --all; einzelne Apps aktualisiert „install ID“."_s
                : u"„update“ nimmt keine ID, nur --all; einzelne Apps aktualisiert „install ID“."_s,
            err);
    auto store = openStore();
    int status = success;
    // Unattended runs (the update timer) need the current catalogue; without it the cached one is
    // used, and the failure is reported.
    if (!arguments->offline) {
        QCoro::waitFor(store->refresh());
        if (store->loadError()) {
            err << TerminalText::clean(*store->loadError()) << u'\n';
            err.flush();
            status = failed;
            // Without any catalogue, "Alles aktuell." would be a guess.
            if (store->tools().isEmpty())
                return status;
        }
    }
    auto sections = SectionPresenter::split(*store, store->tools());
    QStringList skipped;
    // Nobody is asked: running apps are left alone unless --yes (and not --unattended) says to
    // quit them.
    Arguments confirmed = *arguments;
    confirmed.yes = !arguments->unattended;
    bool quitRunning = arguments->yes && !arguments->unattended;
    for (const auto &tool : sections.installed) {
        if (!sections.updatable.contains(tool)) {
            // Reported for scripts only: a person reads "Alles aktuell." or the updates.
            if (!arguments->json)
                continue;
            if (store->hasUpdate(tool))
                EntryReport::skipped(*store, tool,
                                     tool.release.name + u" wird über den App Store aktualisiert."_s)
                    .print(true, out, err);
            else
                EntryReport::unchanged(*store, tool).print(true, out, err);
            continue;
        }
        if (!quitRunning && store->runningApp(tool)) {
            skipped.append(TerminalText::clean(tool.release.name));
            if (arguments->json)
                EntryReport::skipped(*store, tool,
                                     tool.release.name + u" läuft gerade, bitte einzeln aktualisieren."_s)
                    .print(true, out, err);
            continue;
        }
        // The timer leaves an app it may not replace to those who may (another user's app in the
        // administrators' folder): skipped, so that its run does not fail for it every time.
        if (arguments->unattended) {
            try {
                Installer::checkCanPlace(store->installed().value(tool.id).url.toLocalFile());
            } catch (const Installer::NoWriteAccess &error) {
                EntryReport::skipped(*store, tool, tool.release.name + u": "_s + error.message)
                    .print(arguments->json, out, err);
                continue;
            }
        }
        status = std::max(status, installOne(*store, tool, confirmed, out, err));
    }
    if (arguments->json)
        return status;
    if (!skipped.isEmpty())
        out << u"Läuft gerade, bitte einzeln aktualisieren: "_s << skipped.join(u", "_s) << u".\n"_s;
    if (sections.updatable.isEmpty())
        out << u"Alles aktuell.\n"_s;
    return status;
}

namespace {
// The one entry a command names, with its store; an exit status when there is none, reported
// (with --json as the entry's JSON object).
struct Target {
    std::unique_ptr<ToolboxStore> store;
    CatalogTool tool;
    Arguments arguments;
};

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
    CatalogTool tool = std::get<QList<CatalogTool>>(found).first();
    if (!store->installed().contains(tool.id))
        return EntryReport::failedFor(*store, tool, tool.release.name + u" ist nicht installiert."_s)
            .print(arguments->json, out, err);
    return Target{std::move(store), tool, *arguments};
}
} // namespace

int CommandLine::rollback(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto found = target(u"rollback"_s, raw, {u"--yes"_s, u"--json"_s, u"--offline"_s}, true, out, err);
    if (auto *status = std::get_if<int>(&found))
        return *status;
    auto &[store, tool, arguments] = std::get<Target>(found);
    if (!store->previousVersions().contains(tool.id))
        return EntryReport::failedFor(*store, tool,
                                      tool.release.name +
                                          u": Es gibt keine vorherige Version zum Wiederherstellen."_s)
            .print(arguments.json, out, err);
    return installOne(*store, tool, arguments, out, err, true);
}

int CommandLine::uninstall(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto found = target(u"uninstall"_s, raw, {u"--yes"_s, u"--json"_s}, false, out, err);
    if (auto *status = std::get_if<int>(&found))
        return *status;
    auto &[store, tool, arguments] = std::get<Target>(found);
    QString question = store->runningApp(tool)
                           ? tool.release.name + u" wird beendet und in den Papierkorb gelegt."_s
                           : tool.release.name + u" in den Papierkorb legen?"_s;
    bool ask = !arguments.json && onTerminal();
    if (!arguments.yes && !(ask && confirm(question, err))) {
        if (arguments.json)
            EntryReport::skipped(*store, tool, question + u" Mit --yes bestätigen."_s).print(true, out, err);
        else if (!ask)
            err << TerminalText::clean(question) << u" Mit --yes bestätigen.\n"_s;
        return failed;
    }
    store->operations().clearNotice();
    Outcome outcome = outcomeOf([&] { return store->uninstall(tool); });
    return EntryReport::of(outcome).print(arguments.json, out, err);
}

int CommandLine::openOrReveal(const QString &command, const QStringList &raw, QTextStream &err) {
    QTextStream none(stdout);
    auto found = target(command, raw, {}, false, none, err);
    if (auto *status = std::get_if<int>(&found))
        return *status;
    auto &[store, tool, arguments] = std::get<Target>(found);
    if (command == u"open"_s)
        QCoro::waitFor(store->open(tool));
    else
        store->reveal(tool);
    if (auto notice = store->notice(); notice && notice->isError) {
        err << TerminalText::clean(notice->text) << u'\n';
        return failed;
    }
    return success;
}
