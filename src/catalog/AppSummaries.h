#pragma once

#include <QHash>
#include <QString>
#include <optional>

// One German sentence per app of the maker, shown under the name in place of the feed's tagline.
const QHash<QString, QString> &appSummaries();
std::optional<QString> appSummary(const QString &id);
