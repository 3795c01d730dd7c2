/*
 * Converts a release to and from JSON under the same keys, so a key changed on one side must
 * change on the other. Reading goes through JsonFields and throws at the first required member
 * that is missing or at a member of the wrong type.
 */
#include "catalog/Release.h"

#include "catalog/JsonFields.h"

using namespace Qt::StringLiterals;

Release Release::fromJson(const QJsonValue &value) {
    JsonFields json(value);
    Release release;
    release.name = json.string(u"name");
    release.tagline = json.optionalString(u"tagline");
    release.version = json.string(u"version");
    release.build = json.optionalString(u"build");
    release.date = json.optionalString(u"date");
    release.file = json.string(u"file");
    release.size = json.optionalString(u"size");
    release.sha256 = json.string(u"sha256");
    release.minOS = json.optionalString(u"minOS");
    release.arch = json.optionalString(u"arch");
    release.notarized = json.optionalBoolean(u"notarized");
    return release;
}

QJsonObject Release::toJson() const {
    // The four required members are written even when empty. An absent optional leaves its key
    // out, which fromJson() reads back as absent.
    QJsonObject object{{u"name"_s, name}, {u"version"_s, version}, {u"file"_s, file}, {u"sha256"_s, sha256}};
    putOptional(object, u"tagline"_s, tagline);
    putOptional(object, u"build"_s, build);
    putOptional(object, u"date"_s, date);
    putOptional(object, u"size"_s, size);
    putOptional(object, u"minOS"_s, minOS);
    putOptional(object, u"arch"_s, arch);
    putOptional(object, u"notarized"_s, notarized);
    return object;
}
