/*
 * Turns what a store operation returned, or the reason why none ran, into an EntryReport and
 * writes it as one JSON line or as plain text. The factories fill the fields, while toJson and
 * print only read them. The status alone decides the exit status and, for text, the stream.
 * outcomeOf bridges the store's coroutines to callers that need the result at once.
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
// A default QJsonValue is null, so a missing version keeps its key in the object; an empty string
// stays "" and remains distinct from null.
QJsonValue orNull(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue();
}
} // namespace

QString EntryReport::outcomeName(Status outcome) {
    switch (outcome) {
    case Status::installed:
        return u"installed"_s;
    case Status::updated:
        return u"updated"_s;
    case Status::reinstalled:
        return u"reinstalled"_s;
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
    // Leaves the switch for the return below, which also gives a value outside the enumeration a
    // name.
    case Status::skipped:
        break;
    }
    return u"skipped"_s;
}

// QJsonObject keeps its keys sorted, so the printed line starts with "from", whatever the order
// here.
QJsonObject EntryReport::toJson() const {
    return {{u"id"_s, id},
            {u"from"_s, orNull(from)},
            {u"to"_s, orNull(to)},
            {u"outcome"_s, outcomeName(outcome)},
            {u"message"_s, message},
            {u"hint"_s, hint == Outcome::Hint::none ? QJsonValue() : QJsonValue(hintText())}};
}

QString EntryReport::hintText() const {
    return Installer::hintText(hint);
}

EntryReport EntryReport::of(const Outcome &outcome) {
    EntryReport report{.id = outcome.id,
                       .from = outcome.from,
                       .to = outcome.to,
                       .message = outcome.message,
                       .hint = outcome.hint};
    // A kind without a case here would keep the initial Status::skipped and so exit with success.
    switch (outcome.kind) {
    case Outcome::Kind::installed:
        report.outcome = Status::installed;
        break;
    case Outcome::Kind::updated:
        report.outcome = Status::updated;
        break;
    case Outcome::Kind::reinstalled:
        report.outcome = Status::reinstalled;
        break;
    case Outcome::Kind::unchanged:
        report.outcome = Status::unchanged;
        break;
    case Outcome::Kind::restored:
        report.outcome = Status::restored;
        break;
    case Outcome::Kind::removed:
        report.outcome = Status::removed;
        break;
    case Outcome::Kind::handedToPage:
        report.outcome = Status::skipped;
        break;
    case Outcome::Kind::cancelled:
    case Outcome::Kind::failed:
    case Outcome::Kind::refused:
        report.outcome = Status::failed;
        break;
    }
    return report;
}

EntryReport EntryReport::skipped(const ToolboxStore &store, const CatalogTool &tool, const QString &reason) {
    // Nothing ran, so the one version stands for before and after; without a copy both are null in
    // the JSON.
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

EntryReport EntryReport::unknown(const QString &argument, const QString &reason) {
    return {.id = argument, .outcome = Status::failed, .message = reason};
}

int EntryReport::print(bool json, QTextStream &out, QTextStream &err) const {
    bool failed = outcome == Status::failed;
    // Applies to text only: a JSON line goes to standard output even for a failure, which then
    // shows in "outcome" and the exit status 1.
    QTextStream &stream = failed ? err : out;
    if (json) {
        out << QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact)) << u'\n';
    } else {
        if (!message.isEmpty())
            stream << TerminalText::clean(message) << u'\n';
        if (hint != Outcome::Hint::none)
            stream << hintText() << u'\n';
    }
    out.flush();
    err.flush();
    return failed ? CommandLine::failed : CommandLine::success;
}

// Blocks in a nested event loop, so other events are still handled meanwhile. The callable
// outlives the coroutine because the call waits, which keeps a lambda's captures valid across its
// suspensions.
Outcome outcomeOf(const std::function<QCoro::Task<Outcome>()> &operation) {
    return QCoro::waitFor(operation());
}
