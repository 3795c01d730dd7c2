#pragma once

#include "catalog/InstalledApp.h"

#include <QString>
#include <optional>

// What a verified bundle says it is, compared with what it is to replace. A signature proves who
// made a bundle, not which of the maker's apps it is or whether it is newer: a feed could pair an
// entry with any signed archive, an older build or another app renamed.
namespace BundleIdentity {

struct Identity {
    QString bundleID;
    QString version;
    QString build;
    bool operator==(const Identity &) const = default;
};

// Reads Contents/Info.plist; throws a ToolboxError when it cannot be read.
Identity read(const QString &bundlePath);

struct Rules {
    // The copy that the bundle replaces, if any.
    std::optional<InstalledApp> replaced;
    // Apps whose identity is their own (a hosted project's) may not use the maker's identifiers.
    bool foreignIdentity = false;
    QString makerIdPrefix;
    // A rollback puts back an older build on purpose.
    bool olderBuildAllowed = false;
};

// Whether the identifier is one that only the maker's apps may carry.
bool isMakerIdentifier(const QString &bundleID, const QString &makerIdPrefix);

// Throws a German ToolboxError when the bundle may not take the entry's place: another identifier
// than the copy it replaces, an older (or no) build where that copy has one, or a GitHub-hosted
// app that claims a maker identifier.
void check(const Identity &incoming, const Rules &rules);

} // namespace BundleIdentity
