#pragma once

#include "catalog/CatalogTool.h"

#include <QJsonObject>
#include <QString>
#include <optional>

class QTextStream;
class ToolboxStore;

// What one install, update, rollback or uninstall did to one entry: for people the store's notice,
// for scripts (--json) one JSON object on a line of its own.
struct EntryReport {
    enum class Outcome { installed, updated, restored, removed, unchanged, failed, skipped };

    QString id;
    // The installed version before and after; none when there was no installed copy.
    std::optional<QString> from;
    std::optional<QString> to;
    Outcome outcome = Outcome::skipped;
    QString message;

    bool operator==(const EntryReport &) const = default;

    // {"id", "from", "to", "outcome", "message"}; from and to are null without a copy.
    QJsonObject toJson() const;
    static QString outcomeName(Outcome outcome);

    // The version of the entry's installed copy (its build when it has no version).
    static std::optional<QString> installedVersion(const ToolboxStore &store, const QString &id);
    // Reads what an operation that just ran did: the store's notice and the installed copy now,
    // against the version before it ran.
    static EntryReport after(const ToolboxStore &store, const CatalogTool &tool,
                             const std::optional<QString> &from);
    // An entry left alone, with the reason.
    static EntryReport skipped(const ToolboxStore &store, const CatalogTool &tool, const QString &reason);
    // An installed entry that is current: "NAME ist bereits aktuell.".
    static EntryReport unchanged(const ToolboxStore &store, const CatalogTool &tool);
    // An operation that could not run on the entry (not installed, nothing kept, ...).
    static EntryReport failedFor(const ToolboxStore &store, const CatalogTool &tool, const QString &reason);
    // A named entry that the catalogue does not hold (or holds more than once): `id` is the name
    // as given.
    static EntryReport unknown(const QString &argument, const QString &reason);

    // Prints the report: the JSON line on standard output, or else the message (on standard error
    // when it failed, made safe for a terminal). Returns the exit status: 1 when the operation
    // failed, else 0.
    int print(bool json, QTextStream &out, QTextStream &err) const;
};

// After an operation on one entry: reports it and returns the exit status. `from` is
// EntryReport::installedVersion taken before the operation ran.
int reportEntry(const ToolboxStore &store, const CatalogTool &tool, const std::optional<QString> &from,
                bool json, QTextStream &out, QTextStream &err);
