/*
 * Converts update-feed records, singly and as a map keyed by app id, to the JSON kept in caches
 * and back.
 */
#include "catalog/AppcastInfo.h"

#include "catalog/JsonFields.h"
#include "platform/Errors.h"

using namespace Qt::StringLiterals;

AppcastInfo AppcastInfo::fromJson(const QJsonValue &value) {
    JsonFields json(value);
    // The values follow the field order of the struct. The first three share one type, so swapping
    // them would still compile and mix up the data.
    return {json.optionalString(u"build"), json.optionalString(u"shortVersion"),
            json.optionalString(u"notes"), json.optionalWebPage(u"notesURL")};
}

QJsonObject AppcastInfo::toJson() const {
    QJsonObject object;
    putOptional(object, u"build"_s, build);
    putOptional(object, u"shortVersion"_s, shortVersion);
    putOptional(object, u"notes"_s, notes);
    putOptional(object, u"notesURL"_s, notesURL);
    return object;
}

QJsonObject toJsonObject(const AppcastMap &appcasts) {
    QJsonObject object;
    for (auto it = appcasts.cbegin(); it != appcasts.cend(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

AppcastMap appcastsFromJson(const QJsonValue &value) {
    // Without this check, toObject() would turn an array or null into an empty map and hide the
    // damage; an empty object is valid.
    if (!value.isObject())
        throw ToolboxError(u"Die Daten enthalten kein JSON-Objekt, wo eines erwartet wird."_s);
    AppcastMap appcasts;
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        appcasts.insert(it.key(), AppcastInfo::fromJson(it.value()));
    return appcasts;
}
