/*
 * Turns the bytes of an update feed into items that may be offered and picks one of them. Parsing
 * maps what the feed reader returns and drops each item that fails a check, so the later choice by
 * build number works on complete items. The functions share no state; the caller passes the parsed
 * list and the running build on.
 */
#include "BuildConfig.h"
#include "catalog/AppcastInfo.h"
#include "catalog/NumericCompare.h"
#include "platform/Errors.h"
#include "selfupdate/SelfUpdateItem.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
// A missing digest counts as a bad one. The expression is static, so it is built once and not for
// each item.
bool isDigest(const std::optional<QString> &text) {
    static const QRegularExpression hex(u"^[0-9a-fA-F]{64}$"_s);
    return text && hex.match(*text).hasMatch();
}
} // namespace

namespace SelfUpdateFeed {

bool isUsableArchive(const QUrl &url, bool allowPlainArchives) {
    if (!url.isValid())
        return false;
    // An https address without a host is refused even when plain archives are allowed.
    if (url.scheme() == u"https"_s)
        return !url.host().isEmpty();
    return allowPlainArchives && (url.scheme() == u"http"_s || url.isLocalFile());
}

QList<SelfUpdateItem> parse(const QByteArray &document, const QUrl &feedURL, bool allowPlainArchives) {
    const auto reading = UpdateFeed::read(document);
    if (reading.brokenAtLine)
        throw ToolboxError(u"Der Update-Feed der Toolbox ist nicht lesbar (Zeile "_s +
                           QString::number(*reading.brokenAtLine) + u")."_s);
    QList<SelfUpdateItem> items;
    for (const UpdateFeed::Item &read : reading.items) {
        SelfUpdateItem item{.build = read.build.value_or(QString()),
                            .shortVersion = read.shortVersion,
                            .notes = read.notes ? AppcastInfo::plainText(*read.notes) : std::nullopt,
                            .notesURL = read.notesURL,
                            // A relative address counts from the feed's own address.
                            .archiveURL = feedURL.resolved(QUrl(read.enclosureURL.value_or(QString()))),
                            .sha256 = read.sha256,
                            .length = read.length};
        // Unusable items are dropped one by one, so a bad entry does not cost the good ones beside
        // it.
        if (!item.build.isEmpty() && isUsableArchive(item.archiveURL, allowPlainArchives) &&
            isDigest(item.sha256))
            items.append(item);
    }
    return items;
}

std::optional<SelfUpdateItem> newest(const QList<SelfUpdateItem> &items, const QString &runningBuild) {
    std::optional<SelfUpdateItem> best;
    for (const SelfUpdateItem &item : items) {
        if (numericCompare(item.build, runningBuild) <= 0)
            continue;
        // Strictly greater, so the first of two equal builds stays. With build 10 running and
        // items 9, 12 and 11, 9 is passed over, 12 is taken and 11 does not replace it.
        if (!best || numericCompare(item.build, best->build) > 0)
            best = item;
    }
    return best;
}

} // namespace SelfUpdateFeed
