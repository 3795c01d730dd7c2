#pragma once

#include <QJsonObject>
#include <QUrl>
#include <optional>

// Where an app published as releases of a hosted project comes from (GitHub).
struct HostedOrigin {
    QString repo;
    QString appName;
    QUrl pageURL;
    std::optional<QString> notes;
    // The host's name as rows show it; a cache written before there was a choice names none.
    QString host = QStringLiteral("GitHub");

    bool operator==(const HostedOrigin &) const = default;

    static HostedOrigin fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
