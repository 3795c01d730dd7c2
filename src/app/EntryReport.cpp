#include "app/EntryReport.h"

#include "app/CommandLine.h"
#include "app/TerminalText.h"
#include "install/Installer.h"
#include "store/ToolboxStore.h"

#include <QJsonDocument>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {
QJsonValue orNull(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

bool isCancellation(const QString &text) {
    return text.startsWith(u"Download von "_s) && text.endsWith(u" abgebrochen."_s);
}
} // namespace

QString EntryReport::outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::installed:
        return u"installed"_s;
    case Outcome::updated:
        return u"updated"_s;
    case Outcome::restored:
        return u"restored"_s;
    case Outcome::removed:
        return u"removed"_s;
    case Outcome::unchanged:
        return u"unchanged"_s;
    case Outcome::failed:
        return u"failed"_s;
    case Outcome::skipped:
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

std::optional<QString> EntryReport::installedVersion(const ToolboxStore &store, const QString &id) {
    auto copy = store.installed().constFind(id);
    if (copy == store.installed().constEnd())
        return std::nullopt;
    return copy->version.isEmpty() ? copy->build : copy->version;
}

EntryReport EntryReport::after(const ToolboxStore &store, const CatalogTool &tool,
                               const std::optional<QString> &from) {
    EntryReport report{.id = tool.id, .from = from, .to = installedVersion(store, tool.id)};
    auto notice = store.notice();
    report.message = notice ? notice->text : QString();
    if (notice && (notice->isError || isCancellation(notice->text)))
        report.outcome = Outcome::failed;
    else if (!notice)
        // Nothing happened here: an App Store or GitHub entry was handed to its page.
        report.outcome = Outcome::skipped;
    else if (!from && report.to)
        report.outcome = Outcome::installed;
    else if (from && !report.to)
        report.outcome = Outcome::removed;
    else
        report.outcome = Outcome::updated;
    return report;
}

EntryReport EntryReport::skipped(const ToolboxStore &store, const CatalogTool &tool, const QString &reason) {
    auto version = installedVersion(store, tool.id);
    return {.id = tool.id, .from = version, .to = version, .outcome = Outcome::skipped, .message = reason};
}

EntryReport EntryReport::unchanged(const ToolboxStore &store, const CatalogTool &tool) {
    auto version = installedVersion(store, tool.id);
    return {.id = tool.id,
            .from = version,
            .to = version,
            .outcome = Outcome::unchanged,
            .message = tool.release.name + u" ist bereits aktuell."_s};
}

EntryReport EntryReport::failedFor(const ToolboxStore &store, const CatalogTool &tool,
                                   const QString &reason) {
    auto version = installedVersion(store, tool.id);
    return {.id = tool.id, .from = version, .to = version, .outcome = Outcome::failed, .message = reason};
}

EntryReport EntryReport::unknown(const QString &argument, const QString &reason) {
    return {.id = argument, .outcome = Outcome::failed, .message = reason};
}

int EntryReport::print(bool json, QTextStream &out, QTextStream &err) const {
    bool failed = outcome == Outcome::failed;
    if (json)
        out << QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact)) << u'\n';
    else if (!message.isEmpty())
        (failed ? err : out) << TerminalText::clean(message) << u'\n';
    // The settings window's way out, as this command line takes it.
    if (!json && failed && message.endsWith(Installer::userFolderHint()))
        err << u"Auf der Kommandozeile: quenlor-toolbox config installLocation user\n"_s;
    out.flush();
    err.flush();
    return failed ? CommandLine::failed : CommandLine::success;
}

int reportEntry(const ToolboxStore &store, const CatalogTool &tool, const std::optional<QString> &from,
                bool json, QTextStream &out, QTextStream &err) {
    return EntryReport::after(store, tool, from).print(json, out, err);
}
