#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// One published release of one app, as the download feed lists it.
struct Release {
    QString name;
    std::optional<QString> tagline;
    QString version;
    std::optional<QString> build;
    std::optional<QString> date;
    QString file;
    std::optional<QString> size;
    QString sha256;
    std::optional<QString> minOS;
    std::optional<QString> arch;
    std::optional<bool> notarized;

    bool operator==(const Release &) const = default;

    static Release fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
