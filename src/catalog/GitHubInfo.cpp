/*
 * Converts the origin record to and from JSON; notes are its one optional field.
 */
#include "catalog/GitHubInfo.h"

#include "catalog/JsonFields.h"

using namespace Qt::StringLiterals;

GitHubInfo GitHubInfo::fromJson(const QJsonValue &value) {
    JsonFields json(value);
    // Filled by position: swapping the two strings would still compile.
    return {json.string(u"repo"), json.string(u"appName"), json.webPage(u"pageURL"),
            json.optionalString(u"notes")};
}

QJsonObject GitHubInfo::toJson() const {
    QJsonObject object{
        {u"repo"_s, repo}, {u"appName"_s, appName}, {u"pageURL"_s, pageURL.toString(QUrl::FullyEncoded)}};
    putOptional(object, u"notes"_s, notes);
    return object;
}
