/*
 * Runs the commands that act on single apps or on all updates: install, update, rollback,
 * uninstall, and open or reveal. Each one checks its arguments and gets a store through
 * CommandSupport, whose helpers mostly answer with a variant: an int is an exit status to return
 * at once, the other alternative holds what the command goes on with. Install, update and rollback
 * then go through runOperation, and uninstall through outcomeOf. EntryReport prints the results,
 * and its print also gives the exit status.
 */
#include "app/CommandLine.h"
#include "app/CommandSupport.h"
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
using namespace CommandSupport;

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
    // All ids are looked up before the first operation, so when this ends in a status nothing has
    // been installed yet.
    auto found = findAll(*store, arguments->ids, arguments->json, out, err);
    if (auto *status = std::get_if<int>(&found))
        return *status;
    int status = success;
    // The highest status is kept: a later app that ends with a lower one does not hide it, and the
    // loop goes on to the remaining apps.
    for (const auto &tool : std::get<QList<CatalogTool>>(found))
        status = std::max(status, runOperation(*store, tool, *arguments, out, err));
    return status;
}

int CommandLine::update(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto arguments =
        parse(raw, {u"--all"_s, u"--yes"_s, u"--json"_s, u"--offline"_s, u"--unattended"_s}, err);
    if (!arguments)
        return usage;
    // Both mistakes are caught here: no --all, and an id given with or without --all. The message
    // depends on whether an id was named.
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
            // std::max in the loop below keeps this status, so the run reports the failed refresh
            // even when the updates from the cached catalogue succeed.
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
    // With --all alone, yes is true and quitRunning false: running apps are skipped below, the
    // others are updated without a question. Adding --yes makes both true. With --unattended both
    // are false, even beside --yes.
    bool quitRunning = arguments->yes && !arguments->unattended;
    for (const auto &tool : sections.installed) {
        if (!sections.updatable.contains(tool)) {
            // Reported for scripts only: a person reads "Alles aktuell." or the updates.
            if (!arguments->json)
                continue;
            // An installed entry outside the updatable ones either has an update that comes from
            // the App Store or has none at all.
            if (store->hasUpdate(tool))
                EntryReport::skipped(*store, tool,
                                     tool.release.name + u" wird über den App Store aktualisiert."_s)
                    .print(true, out, err);
            else
                EntryReport::unchanged(*store, tool).print(true, out, err);
            continue;
        }
        if (!quitRunning && store->runningApp(tool)) {
            // Filtered now, because the names are later joined and written straight to the
            // terminal. JSON runs report each skip at once and never reach that line.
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
                // The skip leaves the status as it was, and the loop goes on with the next app.
                EntryReport::skipped(*store, tool, tool.release.name + u": "_s + error.message)
                    .print(arguments->json, out, err);
                continue;
            }
        }
        status = std::max(status, runOperation(*store, tool, confirmed, out, err));
    }
    // The closing sentences are for people and would not parse as JSON.
    if (arguments->json)
        return status;
    if (!skipped.isEmpty())
        out << u"Läuft gerade, bitte einzeln aktualisieren: "_s << skipped.join(u", "_s) << u".\n"_s;
    // Updates left out because the app is running still count as updatable, so this line does not
    // appear beside the list of skipped apps.
    if (sections.updatable.isEmpty())
        out << u"Alles aktuell.\n"_s;
    return status;
}

int CommandLine::rollback(const QStringList &raw, QTextStream &out, QTextStream &err) {
    auto found = target(u"rollback"_s, raw, {u"--yes"_s, u"--json"_s, u"--offline"_s}, true, out, err);
    if (auto *status = std::get_if<int>(&found))
        return *status;
    // These names refer to members inside `found`, which therefore has to stay alive until the
    // command returns. The same holds in uninstall and openOrReveal.
    auto &[store, tool, arguments] = std::get<Target>(found);
    // Checked before the operation starts, so the user gets this reason and nothing is touched.
    if (!store->previousVersions().contains(tool.id))
        return EntryReport::failedFor(*store, tool,
                                      tool.release.name +
                                          u": Es gibt keine vorherige Version zum Wiederherstellen."_s)
            .print(arguments.json, out, err);
    // The trailing true sets this call apart from those of install and update, which leave it out.
    return runOperation(*store, tool, arguments, out, err, true);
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
    // With --yes nothing is asked. Without it, a JSON run or one without a terminal is refused and
    // told about --yes, while at a terminal confirm decides; after a no, nothing more is printed
    // here. Each refusal ends with failed, so a script can tell that the app is still there.
    if (!arguments.yes && !(ask && confirm(question, err))) {
        if (arguments.json)
            EntryReport::skipped(*store, tool, question + u" Mit --yes bestätigen."_s).print(true, out, err);
        else if (!ask)
            err << TerminalText::clean(question) << u" Mit --yes bestätigen.\n"_s;
        return failed;
    }
    // Cleared before the operation, so that a notice found afterwards cannot be an older one.
    store->operations().clearNotice();
    // The call is wrapped in a lambda, so the uninstall begins only when outcomeOf invokes it.
    Outcome outcome = outcomeOf([&] { return store->uninstall(tool); });
    return EntryReport::of(outcome).print(arguments.json, out, err);
}

int CommandLine::openOrReveal(const QString &command, const QStringList &raw, QTextStream &err) {
    // target needs an output stream, and this command is handed only the one for errors.
    QTextStream none(stdout);
    auto found = target(command, raw, {}, false, none, err);
    if (auto *status = std::get_if<int>(&found))
        return *status;
    auto &[store, tool, arguments] = std::get<Target>(found);
    // Any command other than "open" takes the reveal branch.
    if (command == u"open"_s)
        QCoro::waitFor(store->open(tool));
    else
        store->reveal(tool);
    // Neither call's result is used here; a failure shows only as an error notice in the store.
    // Other notices are not printed and count as success.
    if (auto notice = store->notice(); notice && notice->isError) {
        err << TerminalText::clean(notice->text) << u'\n';
        return failed;
    }
    return success;
}
