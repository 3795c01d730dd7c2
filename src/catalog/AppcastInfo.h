#pragma once

#include <QJsonObject>
#include <QMap>
#include <QUrl>
#include <optional>

// What the newest item of one app's update feed says.
struct AppcastInfo {
    std::optional<QString> build;
    std::optional<QString> shortVersion;
    std::optional<QString> notes;
    std::optional<QUrl> notesURL;

    bool operator==(const AppcastInfo &) const = default;

    static AppcastInfo fromJson(const QJsonValue &value);
    QJsonObject toJson() const;

    // What the first item of an update feed says; nothing when it gives no usable result.
    static std::optional<AppcastInfo> parse(const QByteArray &document);

    // HTML to plain text; nothing when no text is left.
    static std::optional<QString> plainText(const QString &html);
    // Markdown to plain text; nothing when no text is left.
    static std::optional<QString> markdownText(const QString &markdown);
};

// The one reader of the update-feed format, for the apps' feeds and the toolbox's own: the same
// items, the same rules (a build element wins over the enclosure's attribute, the German notes
// link first, items in a named channel are pre-releases and passed over).
namespace UpdateFeed {
struct Item {
    std::optional<QString> build;
    std::optional<QString> shortVersion;
    // As written (HTML); see AppcastInfo::plainText.
    std::optional<QString> notes;
    std::optional<QUrl> notesURL;
    // The enclosure's address as written, its digest and its length when it gives one.
    std::optional<QString> enclosureURL;
    std::optional<QString> sha256;
    std::optional<qint64> length;
};
struct Reading {
    // Every item outside a channel, in feed order; an item cut off by a broken feed is kept when
    // its build was read.
    QList<Item> items;
    // The line where the document stopped being readable; nothing for a sound feed.
    std::optional<qint64> brokenAtLine;
};
Reading read(const QByteArray &document);
} // namespace UpdateFeed

using AppcastMap = QMap<QString, AppcastInfo>;

QJsonObject toJsonObject(const AppcastMap &appcasts);
AppcastMap appcastsFromJson(const QJsonValue &value);
