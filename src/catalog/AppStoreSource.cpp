/*
 * Looks up the maker's App Store apps in two requests, Mac software first, and turns the answers
 * into AppStoreApp records. load() hands them on as JSON, and merge() reads that JSON back and
 * puts each record on a catalogue entry or adds a new one. Both requests must succeed: a failure
 * in either gives nothing rather than half a list. merge() matches only against entries already in
 * the catalogue, so sources that supply those have to be merged before it.
 */
#include "catalog/CatalogLog.h"
#include "catalog/Endpoints.h"
#include "catalog/JsonFields.h"
#include "catalog/NormalizedId.h"
#include "catalog/Sources.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"
#include "platform/PlainNames.h"

#include "BuildConfig.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {
// The first non-empty line of a store description, cut to 90 user-perceived characters.
std::optional<QString> summaryOf(const QString &description) {
    static const QRegularExpression breaks(u"\r\n|[\n\u000B\f\r\u0085\u2028\u2029]"_s);
    for (const auto &line : description.split(breaks)) {
        if (line.isEmpty())
            continue;
        // Cutting at a grapheme boundary keeps an emoji or a letter with combining marks whole.
        // The 90th boundary found is the end of the 90th character, as an index in UTF-16 units; a
        // line with fewer keeps its full length.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
        int count = 0;
        qsizetype end = line.size();
        for (qsizetype at = graphemes.toNextBoundary(); at != -1; at = graphemes.toNextBoundary())
            if (++count == 90) {
                end = at;
                break;
            }
        return line.left(end);
    }
    return std::nullopt;
}

// A decimal number of bytes: an optional sign, ASCII digits only, within 64 bits.
std::optional<qint64> byteCountOf(const QString &text) {
    static const QRegularExpression number(u"\\A[+-]?[0-9]+\\z"_s);
    // The anchors make the whole text count, so "12 MB" or a trailing line break gives no size.
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // A leading plus is cut off and a minus stays: "+512" is read as 512. Digits beyond 64 bits
    // leave ok false and give nothing.
    qint64 value = QStringView(text).mid(text.startsWith(u'+') ? 1 : 0).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Decodes a lookup answer; a field of the wrong type anywhere fails the whole answer.
QList<AppStoreApp> appsOf(const QByteArray &body) {
    JsonFields lookup(parseJson(body));
    QList<AppStoreApp> apps;
    for (const auto &value : lookup.array(u"results")) {
        JsonFields item(value);
        // All fields are read before the record is judged, so a wrongly typed field fails the
        // answer even in a record that would be skipped below.
        auto wrapperType = item.optionalString(u"wrapperType");
        auto kind = item.optionalString(u"kind");
        auto trackId = item.optionalInteger(u"trackId");
        auto trackName = item.optionalString(u"trackName");
        auto version = item.optionalString(u"version");
        auto artwork = item.optionalString(u"artworkUrl512");
        auto description = item.optionalString(u"description");
        auto minOS = item.optionalString(u"minimumOsVersion");
        auto releaseDate = item.optionalString(u"currentVersionReleaseDate");
        auto fileSize = item.optionalString(u"fileSizeBytes");
        auto releaseNotes = item.optionalString(u"releaseNotes");
        // A missing wrapperType compares unequal to "software", so such a record is skipped as
        // well.
        if (wrapperType != u"software"_s || !trackId || !trackName || !version)
            continue;
        AppStoreApp app;
        app.trackId = *trackId;
        app.name = *trackName;
        app.version = *version;
        app.isMac = kind == u"mac-software"_s;
        if (artwork) {
            // An unusable or relative artwork address costs the app only its picture, not its
            // record.
            QUrl url(*artwork, QUrl::StrictMode);
            if (url.isValid() && !url.isRelative())
                app.artwork = url;
        }
        app.summary = description ? summaryOf(*description) : std::nullopt;
        app.minOS = minOS;
        app.releaseDate = releaseDate;
        app.sizeBytes = fileSize ? byteCountOf(*fileSize) : std::nullopt;
        app.releaseNotes = releaseNotes;
        apps.append(app);
    }
    return apps;
}
} // namespace

QList<AppStoreApp> decodeAppStoreLookup(const QByteArray &body) {
    return appsOf(body);
}

QCoro::Task<std::optional<QList<AppStoreApp>>> loadAppStore(Fetcher fetcher) {
    QList<AppStoreApp> result;
    // The order matters: an id found in both answers keeps the record from the Mac lookup.
    for (const QString &entity : {u"macSoftware"_s, u"software"_s}) {
        QUrl url(Endpoints::appStoreLookup(), QUrl::StrictMode);
        if (!url.isValid() || url.isRelative())
            co_return std::nullopt;
        url.setQuery(u"id="_s + BuildConfig::appStoreDeveloperId() + u"&entity="_s + entity +
                     u"&country=de"_s);
        QList<AppStoreApp> apps;
        try {
            // Decoding stands inside the try too, so an unreadable answer ends the load just as a
            // failed request does.
            apps = appsOf(co_await fetcher.fetch(url));
        } catch (const std::exception &error) {
            qCInfo(catalogLog, "App-Store-Abfrage fehlgeschlagen: %s",
                   qPrintable(userFacingDescription(error)));
            co_return std::nullopt;
        }
        // Records found by an earlier lookup are dropped; duplicates within one answer stay.
        QSet<qint64> earlier;
        for (const auto &app : result)
            earlier.insert(app.trackId);
        // With ids 1 and 2 from the first answer and 2, 3, 3 from the second, the result holds 1,
        // 2, 3, 3.
        for (const auto &app : apps)
            if (!earlier.contains(app.trackId))
                result.append(app);
    }
    co_return result;
}

namespace {
class AppStoreSource final : public CatalogSource {
public:
    QString name() const override { return u"appStore"_s; }
    QString cacheFile() const override { return CacheFiles::appStore; }
    QCoro::Task<std::optional<QJsonValue>> load(Fetcher fetcher, Context) const override {
        auto apps = co_await loadAppStore(fetcher);
        co_return loadedList(apps);
    }
    // The record goes on the entry of the same name; an app without one is an entry of its own.
    void merge(const QJsonValue &loaded, Catalogue &catalogue) const override {
        CatalogTools &list = catalogue.tools;
        for (const auto &app : listFromJson<AppStoreApp>(loaded)) {
            QString key = normalizedID(app.name);
            // The list is searched anew for each app, so entries appended earlier in this loop can
            // match too. The first match wins, and a later app with the same key replaces the
            // record set before it.
            auto match = std::find_if(list.begin(), list.end(), [&](const CatalogTool &tool) {
                return tool.id == key || normalizedID(tool.release.name) == key;
            });
            if (match != list.end())
                match->appStore = app;
            else if (PlainNames::isPlain(key)) // an entry of its own: its id names files too
                list.append(app.asTool());
        }
    }
};
} // namespace

std::unique_ptr<const CatalogSource> appStoreSource() {
    return std::make_unique<AppStoreSource>();
}
