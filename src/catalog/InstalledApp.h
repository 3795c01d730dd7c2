#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// An installed copy of a catalogue entry's app bundle.
struct InstalledApp {
    QUrl url;
    QString version;
    QString build;
    std::optional<QString> bundleID;
    bool fromAppStore = false;

    bool operator==(const InstalledApp &) const = default;
};
