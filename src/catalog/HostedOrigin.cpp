/*
 * Converts a hosted project's origin to and from JSON. The host is written every time, but a
 * record without one reads as GitHub, so older caches stay readable.
 */
#include "catalog/HostedOrigin.h"

#include "catalog/JsonFields.h"

using namespace Qt::StringLiterals;

HostedOrigin HostedOrigin::fromJson(const QJsonValue &value) {
    JsonFields json(value);
    // Filled by position, in the order the members are declared.
    return {json.string(u"repo"), json.string(u"appName"), json.webPage(u"pageURL"),
            json.optionalString(u"notes"), json.optionalString(u"host").value_or(u"GitHub"_s)};
}

QJsonObject HostedOrigin::toJson() const {
    QJsonObject object{
        {u"repo"_s, repo}, {u"appName"_s, appName}, {u"pageURL"_s, pageURL.toString(QUrl::FullyEncoded)}};
    putOptional(object, u"notes"_s, notes);
    object.insert(u"host"_s, host);
    return object;
}
