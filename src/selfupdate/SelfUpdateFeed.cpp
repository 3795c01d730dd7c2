/*
 * Reads an update feed and picks the build to offer. parse walks the XML once, fills one item at a
 * time and keeps it at its closing tag only if build, address and digest pass; newest then chooses
 * from that list by numeric comparison with the running build. The address rule is a function of
 * its own, so the installer can ask it again just before downloading.
 */
#include "BuildConfig.h"
#include "catalog/AppcastInfo.h"
#include "catalog/NumericCompare.h"
#include "platform/Errors.h"
#include "selfupdate/SelfUpdateItem.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {
bool isDigest(const std::optional<QString> &text) {
    static const QRegularExpression hex(u"^[0-9a-fA-F]{64}$"_s);
    return text && hex.match(*text).hasMatch();
}
} // namespace

namespace SelfUpdateFeed {

bool isUsableArchive(const QUrl &url, bool allowPlainArchives) {
    if (!url.isValid())
        return false;
    // An https address is decided here alone: without a host it is refused, even where plain
    // archives are allowed.
    if (url.scheme() == u"https"_s)
        return !url.host().isEmpty();
    return allowPlainArchives && (url.scheme() == u"http"_s || url.isLocalFile());
}

QList<SelfUpdateItem> parse(const QByteArray &document, const QUrl &feedURL, bool allowPlainArchives) {
    const QString prefix = BuildConfig::feedPrefix() + u':';
    const QString versionName = prefix + u"version"_s;
    const QString shortVersionName = prefix + u"shortVersionString"_s;
    const QString notesLinkName = prefix + u"releaseNotesLink"_s;
    const QString sha256Name = prefix + u"sha256"_s;

    QList<SelfUpdateItem> items;
    std::optional<SelfUpdateItem> item;
    QString text;
    QXmlStreamReader reader(document);
    // Names are compared as written, prefix included, so the feed must use exactly the configured
    // prefix; the namespace address behind it plays no part.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            QStringView name = reader.qualifiedName();
            // Keeps only the text since the last tag, so markup nested in a description cuts off
            // what stood before it.
            text.clear();
            if (name == u"item"_s)
                item = SelfUpdateItem{};
            else if (item && name == u"enclosure"_s) {
                const auto attributes = reader.attributes();
                // A relative address counts from the feed's own address.
                item->archiveURL = feedURL.resolved(QUrl(attributes.value(u"url"_s).toString()));
                if (attributes.hasAttribute(versionName))
                    item->build = attributes.value(versionName).toString().trimmed();
                if (attributes.hasAttribute(shortVersionName))
                    item->shortVersion = attributes.value(shortVersionName).toString().trimmed();
                if (attributes.hasAttribute(sha256Name))
                    item->sha256 = attributes.value(sha256Name).toString().trimmed();
                bool counted = false;
                qint64 length = attributes.value(u"length"_s).toString().trimmed().toLongLong(&counted);
                if (counted && length > 0)
                    item->length = length;
            }
        } else if (token == QXmlStreamReader::Characters) {
            text += reader.text();
        } else if (token == QXmlStreamReader::EndElement && item) {
            QStringView name = reader.qualifiedName();
            QString trimmed = text.trimmed();
            if (name == versionName)
                item->build = trimmed;
            else if (name == shortVersionName)
                item->shortVersion = trimmed;
            else if (name == u"description"_s)
                item->notes = AppcastInfo::plainText(trimmed);
            else if (name == notesLinkName) {
                QUrl url(trimmed, QUrl::StrictMode);
                if (url.isValid() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s))
                    item->notesURL = url;
            } else if (name == u"item"_s) {
                // An item that fails is dropped and the rest of the feed still counts. Those that
                // pass have a digest for certain.
                if (!item->build.isEmpty() && isUsableArchive(item->archiveURL, allowPlainArchives) &&
                    isDigest(item->sha256))
                    items.append(*item);
                item.reset();
            }
            text.clear();
        }
    }
    // A parse error also ends the loop, so a feed cut off after two good items throws here instead
    // of returning those two.
    if (reader.hasError())
        throw ToolboxError(u"Der Update-Feed der Toolbox ist nicht lesbar (Zeile "_s +
                           QString::number(reader.lineNumber()) + u")."_s);
    return items;
}

std::optional<SelfUpdateItem> newest(const QList<SelfUpdateItem> &items, const QString &runningBuild) {
    std::optional<SelfUpdateItem> best;
    for (const SelfUpdateItem &item : items) {
        if (numericCompare(item.build, runningBuild) <= 0)
            continue;
        // Strictly greater keeps the first of equals: with build 10 running and 9, 12, 12 in the
        // feed, 9 is passed over and the first 12 is returned.
        if (!best || numericCompare(item.build, best->build) > 0)
            best = item;
    }
    return best;
}

} // namespace SelfUpdateFeed
