#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One item of the toolbox's own update feed: the same feed format as the catalogue's update
// feeds, plus the archive's address and its SHA-256 digest.
struct SelfUpdateItem {
    QString build;
    std::optional<QString> shortVersion;
    std::optional<QString> notes; // plain text
    std::optional<QUrl> notesURL;
    QUrl archiveURL;
    std::optional<QString> sha256; // always there in a parsed item
    // The enclosure's `length` in bytes, when it gives one: the download stops beyond it.
    std::optional<qint64> length;

    bool operator==(const SelfUpdateItem &) const = default;

    // The version shown to the user: the short version, else the build.
    QString displayVersion() const { return shortVersion.value_or(build); }
};

namespace SelfUpdateFeed {
// Every item with a build, an https archive address and a SHA-256 digest (64 hex digits), in feed
// order; the toolbox replaces itself with nothing it cannot check on the way. `allowPlainArchives`
// also takes http and file addresses, for tests against a local server. Throws a ToolboxError when
// the document is not a readable feed.
QList<SelfUpdateItem> parse(const QByteArray &document, const QUrl &feedURL, bool allowPlainArchives = false);
// True when the archive address may be used (https, or http and file where allowed).
bool isUsableArchive(const QUrl &url, bool allowPlainArchives);
// The item with the greatest build that is greater than the running build (numeric comparison).
std::optional<SelfUpdateItem> newest(const QList<SelfUpdateItem> &items, const QString &runningBuild);
} // namespace SelfUpdateFeed
