#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <plist/plist.h>

// Reading property lists (XML and binary) through libplist, guarded so that damaged or hostile
// files cost little: files above a size limit are not read, and binary lists whose object graph
// is cyclic, deeper than a limit or would expand to too many nodes are refused before parsing.
namespace PropertyList {

inline constexpr qint64 maximumFileSize = 1024 * 1024;

// The text values of the top-level dictionary, by key. Nothing when the data is not a property
// list with a dictionary at the top. Values of other types are left out.
std::optional<QHash<QString, QString>> textDictionary(const QByteArray &data);
std::optional<QHash<QString, QString>> readTextDictionary(const QString &path);

// The text of a string node; nothing for other nodes. Safe for strings that hold NUL bytes.
std::optional<QString> stringOf(plist_t node);

// True when a binary property list's object graph is safe to hand to the parser: no cycles, not
// too deep or too large, and no text with a NUL character.
bool binaryGraphIsSafe(const QByteArray &data);

} // namespace PropertyList
