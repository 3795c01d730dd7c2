#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One item of the toolbox's own update feed: the same feed format as the catalogue's update
// feeds, plus the archive's address and, optionally, its SHA-256 digest.
struct SelfUpdateItem {
    QString build;
    std::optional<QString> shortVersion;
    std::optional<QString> notes; // plain text
    std::optional<QUrl> notesURL;
    QUrl archiveURL;
    std::optional<QString> sha256;

    bool operator==(const SelfUpdateItem &) const = default;

    // The version shown to the user: the short version, else the build.
    QString displayVersion() const { return shortVersion.value_or(build); }
};

namespace SelfUpdateFeed {
// Every item with a build and an http(s) or file archive address, in feed order. Throws a
// ToolboxError when the document is not a readable feed.
QList<SelfUpdateItem> parse(const QByteArray &document, const QUrl &feedURL);
// The item with the greatest build that is greater than the running build (numeric comparison).
std::optional<SelfUpdateItem> newest(const QList<SelfUpdateItem> &items, const QString &runningBuild);
} // namespace SelfUpdateFeed
