#pragma once

#include <QJsonObject>
#include <QUrl>
#include <optional>

// Where an app published as GitHub releases comes from.
struct GitHubInfo {
    QString repo;
    QString appName;
    QUrl pageURL;
    std::optional<QString> notes;

    bool operator==(const GitHubInfo &) const = default;

    static GitHubInfo fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
