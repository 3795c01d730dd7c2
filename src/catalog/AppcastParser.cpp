#include "BuildConfig.h"
#include "catalog/AppcastInfo.h"
#include "catalog/NumericCompare.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {
// One item as read: the element's build wins over the enclosure's attribute, wherever it stands.
struct ItemBeingRead {
    UpdateFeed::Item read;
    std::optional<QString> elementBuild;
    std::optional<QString> enclosureBuild;
    std::optional<QString> enclosureShortVersion;
    QString channel;
    // How well the notes link chosen so far fits a German reader (see linkRank).
    int notesLinkRank = -1;

    UpdateFeed::Item result() const {
        UpdateFeed::Item out = read;
        out.build = elementBuild ? elementBuild : enclosureBuild;
        if (!out.shortVersion)
            out.shortVersion = enclosureShortVersion;
        return out;
    }
};

// Feeds may give the release-notes link once per language (xml:lang): German first, then the link
// without a language, then any other; the first of equal rank.
int linkRank(QStringView language) {
    if (language.isEmpty())
        return 1;
    return language.startsWith(u"de"_s, Qt::CaseInsensitive) ? 2 : 0;
}
} // namespace

// Names are compared as written, prefix included, since namespace processing is off.
UpdateFeed::Reading UpdateFeed::read(const QByteArray &document) {
    const QString prefix = BuildConfig::feedPrefix() + u':';
    const QString versionName = prefix + u"version"_s;
    const QString shortVersionName = prefix + u"shortVersionString"_s;
    const QString notesLinkName = prefix + u"releaseNotesLink"_s;
    const QString channelName = prefix + u"channel"_s;
    const QString sha256Name = prefix + u"sha256"_s;

    Reading reading;
    std::optional<ItemBeingRead> item;
    QString text;
    QString linkLanguage;
    auto finishItem = [&] {
        if (item && item->channel.isEmpty())
            reading.items.append(item->result());
        item.reset();
    };

    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            QStringView name = reader.qualifiedName();
            if (name == u"item"_s) {
                finishItem();
                item.emplace();
            }
            text.clear();
            if (name == notesLinkName)
                linkLanguage = reader.attributes().value(u"xml:lang"_s).toString();
            if (item && name == u"enclosure"_s) {
                const auto attributes = reader.attributes();
                auto first = [&](std::optional<QString> &field, const QString &attribute) {
                    if (!field && attributes.hasAttribute(attribute))
                        field = attributes.value(attribute).toString().trimmed();
                };
                first(item->enclosureBuild, versionName);
                first(item->enclosureShortVersion, shortVersionName);
                first(item->read.enclosureURL, u"url"_s);
                first(item->read.sha256, sha256Name);
                bool counted = false;
                qint64 length = attributes.value(u"length"_s).toString().trimmed().toLongLong(&counted);
                if (!item->read.length && counted && length > 0)
                    item->read.length = length;
            }
            break;
        }
        case QXmlStreamReader::Characters:
            text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            if (!item)
                break;
            QStringView name = reader.qualifiedName();
            QString trimmed = text.trimmed();
            if (name == versionName)
                item->elementBuild = trimmed;
            else if (name == shortVersionName)
                item->read.shortVersion = trimmed;
            else if (name == channelName)
                item->channel = trimmed;
            else if (name == u"description"_s)
                item->read.notes = trimmed;
            else if (name == notesLinkName) {
                QUrl url(trimmed, QUrl::StrictMode);
                int rank = linkRank(linkLanguage);
                if (url.isValid() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s) &&
                    (trimmed.startsWith(u"https:"_s) || trimmed.startsWith(u"http:"_s)) &&
                    rank > item->notesLinkRank) {
                    item->read.notesURL = url;
                    item->notesLinkRank = rank;
                }
            } else if (name == u"item"_s)
                finishItem();
            break;
        }
        default:
            break;
        }
    }
    // A feed cut off or broken inside an item keeps that item when its build was read.
    if (reader.hasError()) {
        reading.brokenAtLine = reader.lineNumber();
        if (item && !item->result().build)
            item.reset();
    }
    finishItem();
    return reading;
}

// Of the items, the one with the highest build is the update, whatever order the feed lists them
// in (the first of equal builds). An item without a build says nothing about which version is
// newest: a feed needs one.
std::optional<AppcastInfo> AppcastInfo::parse(const QByteArray &document) {
    const UpdateFeed::Item *best = nullptr;
    const auto reading = UpdateFeed::read(document);
    for (const UpdateFeed::Item &candidate : reading.items)
        if (candidate.build && (!best || numericCompare(*candidate.build, *best->build) > 0))
            best = &candidate;
    if (!best)
        return std::nullopt;
    AppcastInfo info{.build = best->build,
                     .shortVersion = best->shortVersion,
                     .notes = best->notes,
                     .notesURL = best->notesURL};
    if (info.notes)
        info.notes = plainText(*info.notes);
    return info;
}
