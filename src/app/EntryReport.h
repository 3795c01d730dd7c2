#pragma once

#include "catalog/CatalogTool.h"
#include "install/Outcome.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

class QTextStream;
class ToolboxStore;

// What one install, update, rollback or uninstall did to one entry: for people the store's notice,
// for scripts (--json) one JSON object on a line of its own.
struct EntryReport {
    enum class Status {
        installed,
        updated,
        reinstalled,
        restored,
        removed,
        unchanged,
        failed,
        skipped,
        mirrored
    };

    QString id;
    // The installed version before and after; none when there was no installed copy.
    std::optional<QString> from;
    std::optional<QString> to;
    Status outcome = Status::skipped;
    QString message;
    // The way out that follows the message (Outcome::Hint).
    Outcome::Hint hint = Outcome::Hint::none;

    bool operator==(const EntryReport &) const = default;

    // {"id", "from", "to", "outcome", "message", "hint"}; from and to are null without a copy,
    // hint is null without a way out.
    QJsonObject toJson() const;
    static QString outcomeName(Status outcome);
    // The text of the hint; empty without one.
    QString hintText() const;

    // What an operation returned. Scripts keep the outcome names they know: a cancel or a
    // refusal is "failed", a page handed to the desktop "skipped".
    static EntryReport of(const Outcome &outcome);
    // An entry left alone, with the reason.
    static EntryReport skipped(const ToolboxStore &store, const CatalogTool &tool, const QString &reason);
    // An installed entry that is current: "NAME ist bereits aktuell.".
    static EntryReport unchanged(const ToolboxStore &store, const CatalogTool &tool);
    // An operation that could not run on the entry (not installed, nothing kept, ...).
    static EntryReport failedFor(const ToolboxStore &store, const CatalogTool &tool, const QString &reason);
    // A named entry that the catalogue does not hold (or holds more than once): `id` is the name
    // as given.
    static EntryReport unknown(const QString &argument, const QString &reason);

    // Prints the report: the JSON line on standard output, or else the message and its hint (on
    // standard error when it failed, made safe for a terminal). Returns the exit status: 1 when
    // the operation failed, else 0.
    int print(bool json, QTextStream &out, QTextStream &err) const;
};

// Runs one operation of the store to its end and returns its outcome.
Outcome outcomeOf(const std::function<QCoro::Task<Outcome>()> &operation);
