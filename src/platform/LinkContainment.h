#pragma once

#include <QString>

// Where a symbolic link really leads. A chain of links that each look harmless on their own
// ("b -> ..", then "up -> b/..") can still climb out of a folder; following the links through the
// real tree the way the system does tells.
namespace LinkContainment {

// True when the link at `link` has a relative target that, resolved through the real tree (every
// link on the way followed), ends inside `root` or at `root` itself. Absolute targets, targets
// that cannot be resolved and loops count as outside.
bool resolvesInside(const QString &link, const QString &root);

} // namespace LinkContainment
