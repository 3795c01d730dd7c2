/*
 * Turns the result for one app into a report that can be printed as a JSON line or as plain text,
 * and into an exit status. Reports come from a finished operation through of(), or from the other
 * factories when no operation ran or the argument matched no app. outcomeOf() supplies the former:
 * it runs an asynchronous store operation to its end and returns what the store announced.
 */
#include "app/EntryReport.h"

#include "app/CommandLine.h"
#include "app/TerminalText.h"
#include "install/Installer.h"
#include "store/ToolboxStore.h"

#include <QJsonDocument>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {
// A missing version becomes JSON null, so the key is present in every object.
QJsonValue orNull(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue();
}
} // namespace

QString EntryReport::outcomeName(Status outcome) {
    // There is no default label, so a compiler that warns about switches can point out a status
    // added later. The skipped case leaves the switch for the return below, which also covers
    // values outside the enumeration.
    switch (outcome) {
    case Status::installed:
        return u"installed"_s;
    case Status::updated:
        return u"updated"_s;
    case Status::restored:
        return u"restored"_s;
    case Status::removed:
        return u"removed"_s;
    case Status::unchanged:
        return u"unchanged"_s;
    case Status::failed:
        return u"failed"_s;
    case Status::mirrored:
        return u"mirrored"_s;
    case Status::skipped:
        break;
    }
    return u"skipped"_s;
}

QJsonObject EntryReport::toJson() const {
    return {{u"id"_s, id},
            {u"from"_s, orNull(from)},
            {u"to"_s, orNull(to)},
            {u"outcome"_s, outcomeName(outcome)},
            {u"message"_s, message}};
}

EntryReport EntryReport::of(const Outcome &outcome) {
    EntryReport report{.id = outcome.id, .from = outcome.from, .to = outcome.to, .message = outcome.message};
    switch (outcome.kind) {
    case Outcome::Kind::installed:
        report.outcome = Status::installed;
        break;
    case Outcome::Kind::updated:
        report.outcome = Status::updated;
        break;
    case Outcome::Kind::restored:
        report.outcome = Status::restored;
        break;
    case Outcome::Kind::removed:
        report.outcome = Status::removed;
        break;
    // Counts as skipped and not as failed, so print() returns success for it.
    case Outcome::Kind::handedToPage:
        report.outcome = Status::skipped;
        break;
    // All three mean that the requested change did not happen, so a cancelled operation also gives
    // exit status 1; the message tells them apart.
    case Outcome::Kind::cancelled:
    case Outcome::Kind::failed:
    case Outcome::Kind::refused:
        report.outcome = Status::failed;
        break;
    }
    return report;
}

// from and to are both the installed version, because nothing was changed; unchanged() and
// failedFor() do the same.
EntryReport EntryReport::skipped(const ToolboxStore &store, const CatalogTool &tool, const QString &reason) {
    auto version = store.installedVersion(tool.id);
    return {.id = tool.id, .from = version, .to = version, .outcome = Status::skipped, .message = reason};
}

EntryReport EntryReport::unchanged(const ToolboxStore &store, const CatalogTool &tool) {
    auto version = store.installedVersion(tool.id);
    return {.id = tool.id,
            .from = version,
            .to = version,
            .outcome = Status::unchanged,
            .message = tool.release.name + u" ist bereits aktuell."_s};
}

EntryReport EntryReport::failedFor(const ToolboxStore &store, const CatalogTool &tool,
                                   const QString &reason) {
    auto version = store.installedVersion(tool.id);
    return {.id = tool.id, .from = version, .to = version, .outcome = Status::failed, .message = reason};
}

// There is no catalogue entry to take an id or version from, so the argument stands in as the id
// and the versions are left out.
EntryReport EntryReport::unknown(const QString &argument, const QString &reason) {
    return {.id = argument, .outcome = Status::failed, .message = reason};
}

// With JSON even a failure goes to the output, so a reader gets its object there; as plain text it
// goes to the error stream. Compact JSON escapes line breaks within the message, which keeps each
// object on one line. An empty message prints nothing as plain text, but the status is still
// returned.
int EntryReport::print(bool json, QTextStream &out, QTextStream &err) const {
    bool failed = outcome == Status::failed;
    if (json)
        out << QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact)) << u'\n';
    else if (!message.isEmpty())
        (failed ? err : out) << TerminalText::clean(message) << u'\n';
    // The settings window's way out, as this command line takes it.
    if (!json && failed && message.endsWith(Installer::userFolderHint()))
        err << u"Auf der Kommandozeile: quenlor-toolbox config installLocation user\n"_s;
    // Flushing after each report shows it before the next app is worked on and keeps the two
    // streams in order on a shared terminal.
    out.flush();
    err.flush();
    return failed ? CommandLine::failed : CommandLine::success;
}

// Blocks the caller until the operation is over, while waitFor() keeps events running. The task's
// own result is not used; the announcement decides.
Outcome outcomeOf(ToolboxStore &store, const QString &id,
                  const std::function<QCoro::Task<Outcome>()> &operation) {
    // The store announces every operation's end; this one's is the last announcement for the entry.
    std::optional<Outcome> ended;
    // Connected before the operation starts, since it may announce its end before it first
    // suspends.
    auto connection = QObject::connect(&store, &ToolboxStore::operationFinished, &store,
                                       [&ended, &id](const Outcome &outcome) {
                                           // Announcements for other apps are ignored. A later one
                                           // for this id replaces an earlier one: failed and then
                                           // installed gives installed.
                                           if (outcome.id == id)
                                               ended = outcome;
                                       });
    QCoro::waitFor(operation());
    // The lambda refers to local variables, so the connection must not outlive this call.
    QObject::disconnect(connection);
    // An operation that ended without an announcement is reported as failed, never as a silent
    // success.
    if (!ended)
        return {.kind = Outcome::Kind::failed, .id = id, .message = u"Der Vorgang endete ohne Ergebnis."_s};
    return *ended;
}
