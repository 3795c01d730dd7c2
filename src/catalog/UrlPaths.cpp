/*
 * Joins on the decoded path, with a slash added where the base lacks one.
 */
#include "catalog/UrlPaths.h"

QUrl appendingPath(const QUrl &base, const QString &relativePath) {
    QUrl url = base;
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + relativePath, QUrl::DecodedMode);
    return url;
}
