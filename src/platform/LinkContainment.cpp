#include "platform/LinkContainment.h"

#include <QFile>
#include <filesystem>

namespace fs = std::filesystem;

namespace LinkContainment {

bool resolvesInside(const QString &link, const QString &root) {
    std::error_code error;
    fs::path linkPath(QFile::encodeName(link).toStdString());
    fs::path target = fs::read_symlink(linkPath, error);
    if (error || target.empty() || target.is_absolute())
        return false;
    fs::path top = fs::canonical(fs::path(QFile::encodeName(root).toStdString()), error);
    if (error)
        return false;
    // Resolves what exists through the real tree and the rest by its names, as a lookup would.
    fs::path resolved = fs::weakly_canonical(linkPath.parent_path() / target, error);
    if (error)
        return false;
    auto [rootEnd, resolvedAt] = std::mismatch(top.begin(), top.end(), resolved.begin(), resolved.end());
    return rootEnd == top.end();
}

} // namespace LinkContainment
