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

using AppcastMap = QMap<QString, AppcastInfo>;

QJsonObject toJsonObject(const AppcastMap &appcasts);
AppcastMap appcastsFromJson(const QJsonValue &value);
