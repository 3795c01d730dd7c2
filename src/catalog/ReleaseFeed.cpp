#include "catalog/ReleaseFeed.h"

#include "catalog/JsonFields.h"

ReleaseFeed ReleaseFeed::decode(const QByteArray &bytes) {
    JsonFields json(parseJson(bytes));
    const QJsonObject apps = json.object(u"apps");
    ReleaseFeed feed;
    feed.apps.reserve(apps.size());
    for (auto it = apps.constBegin(); it != apps.constEnd(); ++it)
        feed.apps.append({it.key(), Lenient<Release>::fromJson(it.value())});
    return feed;
}
