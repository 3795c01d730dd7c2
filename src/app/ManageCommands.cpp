#include "app/CommandLine.h"
#include "app/EntryReport.h"
#include "catalog/ByteCount.h"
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
};

std::optional<Arguments> parse(const QStringList &raw, QTextStream &err) {
    Arguments arguments;
    for (const auto &argument : raw) {
        if (argument == u"--yes"_s)
            arguments.yes = true;
        else if (argument == u"--all"_s)
            arguments.all = true;
        else if (argument == u"--json"_s)
            arguments.json = true;
        else if (argument == u"--offline"_s)
            arguments.offline = true;
        else if (argument.startsWith(u"--"_s)) {
            err << u"Unbekannte Option „"_s << argument << u"“.\n"_s << CommandLine::usageText();
            return std::nullopt;
        } else
            arguments.ids.append(argument);
    }
    return arguments;
}

// The command line acts on the cached catalogue with a fresh scan, as the panel shows it.
std::unique_ptr<ToolboxStore> openStore() {
    return std::make_unique<ToolboxStore>(ToolboxStore::Options{.startBackgroundTasks = false});
}

// Commands that change apps first bring the catalogue up to date (cheap: unchanged sources answer
// "not modified"), unless told to stay offline; a failed refresh only warns.
std::unique_ptr<ToolboxStore> openFreshStore(bool offline, QTextStream &err) {
    auto store = openStore();
    if (offline)
        return store;
    QCoro::waitFor(store->refresh());
    if (store->loadError()) {
        err << u"Warnung: "_s << *store->loadError() << u" Es gilt der zuletzt geladene Katalog.\n"_s;
        err.flush();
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
// aside). Reports an unknown or ambiguous name.
std::optional<CatalogTool> find(const ToolboxStore &store, const QString &argument, QTextStream &err) {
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
        err << u"„"_s << argument << u"“ passt zu mehreren Apps: "_s << ids.join(u", "_s)
            << u". Bitte die ID angeben.\n"_s;
        return std::nullopt;
    }
    err << u"Unbekannte App „"_s << argument << u"“. „quenlor-toolbox list“ zeigt alle.\n"_s;
    return std::nullopt;
}

bool onTerminal() {
    return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

// Asks on the terminal; only "j" or "ja" agrees.
bool confirm(const QString &question, QTextStream &err) {
    err << question << u" [j/N] "_s;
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
        if (phase->kind != Phase::Kind::downloading) {
            QString text =
                phase->kind == Phase::Kind::verifying ? u"Wird geprüft …"_s : u"Wird installiert …"_s;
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
        int percent = int(phase->fraction * 100);
        if (!terminal && percent / 10 == lastDecile)
            return;
        lastDecile = percent / 10;
        auto [received, total] = store.transferred(tool.id);
        double seconds = std::max(0.001, clock.elapsed() / 1000.0);
        QString bar = QString(percent / 5, u'#') + QString(20 - percent / 5, u'.');
        QString line =
            u"%1 [%2] %3 %, "_s.arg(tool.release.name, bar).arg(percent, 3) + formatByteCount(received);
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
// Returns the exit status.
int installOne(ToolboxStore &store, const CatalogTool &tool, const Arguments &arguments, QTextStream &out,
               QTextStream &err, bool rollback = false) {
    auto from = EntryReport::installedVersion(store, tool.id);
    if (from && store.runningApp(tool)) {
        QString question =
            tool.release.name + (rollback ? u" läuft gerade und wird für das Wiederherstellen beendet."_s
                                          : u" läuft gerade und wird für das Update beendet."_s);
        bool ask = !arguments.json && onTerminal();
        if (!arguments.yes && !(ask && confirm(question, err))) {
            if (arguments.json)
                EntryReport::skipped(store, tool, question + u" Mit --yes bestätigen."_s)
                    .print(true, out, err);
            else if (!ask)
                err << question << u" Mit --yes bestätigen.\n"_s;
            return CommandLine::failed;
        }
    }
    store.setNotice(std::nullopt);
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
    QCoro::waitFor(rollback ? store.rollback(tool) : store.install(tool));
    watch.stop();
    std::signal(SIGINT, previous);
    printer.reset();
    EntryReport report = EntryReport::after(store, tool, from);
    if (rollback && report.outcome == EntryReport::Outcome::updated)
        report.outcome = EntryReport::Outcome::restored;
    return report.print(arguments.json, out, err);
}
} // namespace

int CommandLine::install(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto arguments = parse(raw, err);
    if (!arguments || arguments->ids.isEmpty()) {
        if (arguments)
            err << usageText();
        return usage;
    }
    auto store = openFreshStore(arguments->offline, err);
    QList<CatalogTool> tools;
    for (const auto &id : arguments->ids) {
        auto tool = find(*store, id, err);
        if (!tool)
            return usage;
        tools.append(*tool);
    }
    int status = success;
    for (const auto &tool : tools)
        status = std::max(status, installOne(*store, tool, *arguments, out, err));
    return status;
}

int CommandLine::update(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto arguments = parse(raw, err);
    if (!arguments || !arguments->all || !arguments->ids.isEmpty()) {
        if (arguments)
            err << usageText();
        return usage;
    }
    auto store = openStore();
    int status = success;
    // Unattended runs (the update timer) need the current catalogue; without it the cached one is
    // used, and the failure is reported.
    if (!arguments->offline) {
        QCoro::waitFor(store->refresh());
        if (store->loadError()) {
            err << *store->loadError() << u'\n';
            err.flush();
            status = failed;
        }
    }
    auto updatable = SectionPresenter::split(*store, store->tools()).updatable;
    QStringList skipped;
    Arguments confirmed = *arguments;
    confirmed.yes = true;
    for (const auto &tool : updatable) {
        if (!arguments->yes && store->runningApp(tool)) {
            skipped.append(tool.release.name);
            if (arguments->json)
                EntryReport::skipped(*store, tool, u"Läuft gerade, bitte einzeln aktualisieren."_s)
                    .print(true, out, err);
            continue;
        }
        status = std::max(status, installOne(*store, tool, confirmed, out, err));
    }
    if (arguments->json)
        return status;
    if (!skipped.isEmpty())
        out << u"Läuft gerade, bitte einzeln aktualisieren: "_s << skipped.join(u", "_s) << u".\n"_s;
    if (updatable.isEmpty())
        out << u"Alles aktuell.\n"_s;
    return status;
}

int CommandLine::rollback(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto arguments = parse(raw, err);
    if (!arguments || arguments->ids.size() != 1 || arguments->all) {
        if (arguments)
            err << usageText();
        return usage;
    }
    auto store = openFreshStore(arguments->offline, err);
    auto tool = find(*store, arguments->ids.first(), err);
    if (!tool)
        return usage;
    if (!store->installed().contains(tool->id)) {
        err << tool->release.name << u" ist nicht installiert.\n"_s;
        return failed;
    }
    if (!store->previousVersions().contains(tool->id)) {
        err << tool->release.name << u": Es gibt keine vorherige Version zum Wiederherstellen.\n"_s;
        return failed;
    }
    return installOne(*store, *tool, *arguments, out, err, true);
}

namespace {
// The one installed entry a command names, with its store; an exit status when there is none.
struct Target {
    std::unique_ptr<ToolboxStore> store;
    CatalogTool tool;
    bool yes = false;
};

std::variant<Target, int> installedTarget(const QStringList &raw, QTextStream &err) {
    auto arguments = parse(raw, err);
    if (!arguments || arguments->ids.size() != 1) {
        if (arguments)
            err << CommandLine::usageText();
        return CommandLine::usage;
    }
    auto store = openStore();
    auto tool = find(*store, arguments->ids.first(), err);
    if (!tool)
        return CommandLine::usage;
    if (!store->installed().contains(tool->id)) {
        err << tool->release.name << u" ist nicht installiert.\n"_s;
        return CommandLine::failed;
    }
    return Target{std::move(store), *tool, arguments->yes};
}
} // namespace

int CommandLine::uninstall(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto target = installedTarget(raw, err);
    if (auto *status = std::get_if<int>(&target))
        return *status;
    auto &[store, tool, yes] = std::get<Target>(target);
    bool json = raw.contains(u"--json"_s);
    QString question = store->runningApp(tool)
                           ? tool.release.name + u" wird beendet und in den Papierkorb gelegt."_s
                           : tool.release.name + u" in den Papierkorb legen?"_s;
    bool ask = !json && onTerminal();
    if (!yes && !(ask && confirm(question, err))) {
        if (json)
            EntryReport::skipped(*store, tool, question + u" Mit --yes bestätigen."_s).print(true, out, err);
        else if (!ask)
            err << question << u" Mit --yes bestätigen.\n"_s;
        return failed;
    }
    auto from = EntryReport::installedVersion(*store, tool.id);
    store->setNotice(std::nullopt);
    QCoro::waitFor(store->uninstall(tool));
    return reportEntry(*store, tool, from, json, out, err);
}

int CommandLine::openOrReveal(const QString &command, const QStringList &raw, QTextStream &err) {
    auto target = installedTarget(raw, err);
    if (auto *status = std::get_if<int>(&target))
        return *status;
    auto &[store, tool, yes] = std::get<Target>(target);
    command == u"open"_s ? store->open(tool) : store->reveal(tool);
    if (auto notice = store->notice(); notice && notice->isError) {
        err << notice->text << u'\n';
        return failed;
    }
    return success;
}
