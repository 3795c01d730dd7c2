#pragma once

#include <QString>

// Where a symbolic link really leads. A chain of links that each look harmless on their own
// ("b -> ..", then "up -> b/..") can still climb out of a folder; following the links through the
// real tree the way the system does tells.
namespace LinkContainment {

// True when the link at `link` (a path below `root`, through real folders) has a relative target
// that, resolved through the real tree (every link on the way followed), ends inside `root` or at
// `root` itself without passing above it. Absolute targets (also further along a chain), targets
// that cannot be looked up and loops count as outside. Names past one that does not exist are
// taken as they are written.
bool resolvesInside(const QString &link, const QString &root);

} // namespace LinkContainment
