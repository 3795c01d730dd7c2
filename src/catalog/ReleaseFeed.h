#pragma once

#include "catalog/Release.h"

#include <QByteArray>
#include <QList>
#include <utility>

// Decodes a record and turns any failure into an absent value, so that one malformed member
// never spoils the rest of a list.
template <typename Record> struct Lenient {
    std::optional<Record> value;

    static Lenient fromJson(const QJsonValue &json) {
        try {
            return {Record::fromJson(json)};
        } catch (const std::exception &) {
            return {std::nullopt};
        }
    }
};

// The download feed: catalogue id to release. Decoded only; the cache keeps the raw bytes.
struct ReleaseFeed {
    // No maker has this many apps; a feed with more is cut here, so that it cannot make the
    // refresh ask for tens of thousands of update feeds.
    static constexpr qsizetype maximumEntries = 5000;

    QList<std::pair<QString, Lenient<Release>>> apps;

    // Throws a ToolboxError when the bytes are not JSON, the top level is not an object or
    // "apps" is missing or not an object. Members whose name is not a plain name (PlainNames) are
    // dropped, and so is everything beyond `maximumEntries`.
    static ReleaseFeed decode(const QByteArray &bytes);
};
