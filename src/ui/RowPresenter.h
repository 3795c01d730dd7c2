#pragma once

#include "store/StoreView.h"

// What one catalogue row shows, decided from the entry and the store.
namespace RowPresenter {

enum class Tone { accent, orange, tertiary };

struct Status {
    QString text;
    Tone tone;
    bool operator==(const Status &) const = default;
};

// The App Store version when the App Store serves the entry, else the release version.
QString remoteVersion(const StoreView &store, const CatalogTool &tool);
// The version shown beside the name: the installed one, else the remote one ("–" shows nothing).
std::optional<QString> version(const StoreView &store, const CatalogTool &tool);
// The status line under the summary, if any.
std::optional<Status> status(const StoreView &store, const CatalogTool &tool);
// "App Store", "GitHub" or nothing.
std::optional<QString> sourceBadge(const StoreView &store, const CatalogTool &tool);
// The built-in summary line, else the tagline.
std::optional<QString> summary(const CatalogTool &tool);
// What a screen reader says for the row: name, version and status, those that are there.
QString accessibleName(const StoreView &store, const CatalogTool &tool);

// What the row offers at its right edge.
enum class ActionKind {
    progress,    // download bar with a cancel button
    spinner,     // verifying or installing
    installed,   // primary button and the "…" menu
    install,     // "Installieren"
    projectPage, // the host's name ("GitHub"): the hosted project's page
    appStore,    // "App Store": the store page
    unavailable, // "Nicht verfügbar", no button
};
enum class Command {
    open,
    reveal,
    update,
    openAppStore,
    openProjectPage,
    install,
    uninstall,
    separator,
    rollback
};
struct Button {
    QString title;
    Command command;
    bool prominent = false;
    QString tooltip;
    bool operator==(const Button &) const = default;
};
struct MenuItem {
    QString title;
    Command command;
    bool destructive = false;
    bool operator==(const MenuItem &) const = default;
};
struct Actions {
    ActionKind kind;
    std::optional<Button> button;
    QList<MenuItem> menu;
    double progress = 0;
    bool operator==(const Actions &) const = default;
};
Actions actions(const StoreView &store, const CatalogTool &tool);

struct Detail {
    QString label;
    QString value;
    bool operator==(const Detail &) const = default;
};
// The details grid, in order; only the rows that apply.
QList<Detail> details(const StoreView &store, const CatalogTool &tool);
// "2024-03-05…" → "5. März 2024"; any text that does not begin with such a date, unchanged.
QString germanDate(const QString &text);

enum class ConfirmKind { update, uninstall, rollback };
struct Confirmation {
    QString message;
    QString button;
    bool destructive;
    bool operator==(const Confirmation &) const = default;
};
Confirmation confirmation(const StoreView &store, const CatalogTool &tool, ConfirmKind kind);

// The installed bundle's icon file (png, svg or icns), if it has one.
std::optional<QString> installedIconFile(const QString &bundlePath);

} // namespace RowPresenter
