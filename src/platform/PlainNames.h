#pragma once

#include <QString>
#include <QStringView>

// Names that come from outside (catalogue ids above all) and become parts of paths under the
// toolbox's own folders. They are checked once where they enter; every such path is then built by
// `childPath`, which refuses anything that is not a plain name or a hash, so that no feed text can
// reach another folder, a hidden file or an option of a command.
namespace PlainNames {

// At most this many characters.
constexpr qsizetype maximumLength = 64;

// A plain name: 1 to 64 characters, each a lower-case ASCII letter, a digit, ".", "_", "-" or a
// letter or digit beyond ASCII that has no upper case; not starting with "." or "-", without "..".
// The catalogue-id rule only makes such names; the download feed's member names must be such.
bool isPlain(QStringView name);

// A lower-case hexadecimal hash or UUID text of 8 to 64 digits (hyphens allowed between digits).
bool isHash(QStringView name);

// A bundle's file name without ".app", as it stands in an applications folder: 1 to 200
// characters, no "/", no control characters, not starting with ".".
bool isBundleName(QStringView name);

// `folder` + "/" + `name` when `name` is plain or a hash; throws a ToolboxError otherwise.
// Every path under the toolbox's own folders that carries an outside name is built here.
QString childPath(const QString &folder, const QString &name);

} // namespace PlainNames
