#pragma once

#include "store/ToolboxStore.h"

// What one catalogue row shows, decided from the entry and the store.
namespace RowPresenter {

enum class Tone { accent, orange, tertiary };

struct Status {
    QString text;
    Tone tone;
    bool operator==(const Status &) const = default;
};

// The App Store version when the App Store serves the entry, else the release version.
QString remoteVersion(const ToolboxStore &store, const CatalogTool &tool);
// The version shown beside the name: the installed one, else the remote one ("–" shows nothing).
std::optional<QString> version(const ToolboxStore &store, const CatalogTool &tool);
// The status line under the summary, if any.
std::optional<Status> status(const ToolboxStore &store, const CatalogTool &tool);
// "App Store", "GitHub" or nothing.
std::optional<QString> sourceBadge(const ToolboxStore &store, const CatalogTool &tool);
// The built-in summary line, else the tagline.
std::optional<QString> summary(const CatalogTool &tool);

} // namespace RowPresenter
