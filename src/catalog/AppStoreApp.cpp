/*
 * Converts an App Store record between its JSON form, a general catalogue entry and a store link.
 * Both JSON directions use the same key names, so a key changed in one must change in the other or
 * stored values no longer load. The catalogue entry carries a copy of the record beside the texts
 * derived from it.
 */
#include "catalog/AppStoreApp.h"

#include "BuildConfig.h"
#include "catalog/ByteCount.h"
#include "catalog/CatalogTool.h"
#include "catalog/JsonFields.h"
#include "catalog/NormalizedId.h"

using namespace Qt::StringLiterals;

AppStoreApp AppStoreApp::fromJson(const QJsonValue &value) {
    JsonFields json(value);
    AppStoreApp app;
    app.trackId = json.integer(u"trackId");
    app.name = json.string(u"name");
    app.version = json.string(u"version");
    app.isMac = json.boolean(u"isMac");
    app.artwork = json.optionalUrl(u"artwork");
    app.summary = json.optionalString(u"summary");
    app.minOS = json.optionalString(u"minOS");
    app.releaseDate = json.optionalString(u"releaseDate");
    app.sizeBytes = json.optionalInteger(u"sizeBytes");
    app.releaseNotes = json.optionalString(u"releaseNotes");
    return app;
}

QJsonObject AppStoreApp::toJson() const {
    QJsonObject object{
        {u"trackId"_s, trackId}, {u"name"_s, name}, {u"version"_s, version}, {u"isMac"_s, isMac}};
    putOptional(object, u"artwork"_s, artwork);
    putOptional(object, u"summary"_s, summary);
    putOptional(object, u"minOS"_s, minOS);
    putOptional(object, u"releaseDate"_s, releaseDate);
    putOptional(object, u"sizeBytes"_s, sizeBytes);
    putOptional(object, u"releaseNotes"_s, releaseNotes);
    return object;
}

CatalogTool AppStoreApp::asTool() const {
    Release release;
    release.name = name;
    release.tagline = summary;
    release.version = version;
    // Ten characters keep the yyyy-MM-dd part of an ISO timestamp; a shorter text stays whole.
    if (releaseDate)
        release.date = releaseDate->left(10);
    if (sizeBytes)
        release.size = formatByteCount(*sizeBytes);
    // Restricted to Mac apps because the minimum of an iPhone or iPad app is not a macOS version
    // and would mislead behind that word.
    if (isMac && minOS)
        release.minOS = u"macOS "_s + *minOS + u" oder neuer"_s;
    if (!isMac)
        release.arch = u"iPhone-/iPad-App, läuft auf Macs mit Apple Silicon"_s;
    // The id comes from the name, not from trackId, so a renamed app gets its id from the new
    // name.
    return CatalogTool{normalizedID(name), release, *this, std::nullopt};
}

QUrl AppStoreApp::storeURL() const {
    QUrl url;
    url.setScheme(u"macappstore"_s);
    url.setHost(BuildConfig::appStoreWebHost());
    url.setPath(u"/de/app/id"_s + QString::number(trackId));
    return url;
}
