#include "catalog/ReleaseFeed.h"

#include "catalog/CatalogLog.h"
#include "catalog/JsonFields.h"
#include "platform/PlainNames.h"

ReleaseFeed ReleaseFeed::decode(const QByteArray &bytes) {
    JsonFields json(parseJson(bytes));
    const QJsonObject apps = json.object(u"apps");
    ReleaseFeed feed;
    feed.apps.reserve(std::min<qsizetype>(apps.size(), maximumEntries));
    qsizetype dropped = 0;
    for (auto it = apps.constBegin(); it != apps.constEnd(); ++it) {
        // The member name becomes the catalogue id, and with it parts of file names: a name that
        // is not plain is dropped like any other unreadable member.
        if (!PlainNames::isPlain(it.key())) {
            ++dropped;
            continue;
        }
        if (feed.apps.size() == maximumEntries) {
            qCWarning(catalogLog, "Der Download-Katalog nennt mehr als %lld Apps; der Rest wird übergangen.",
                      qlonglong(maximumEntries));
            break;
        }
        feed.apps.append({it.key(), Lenient<Release>::fromJson(it.value())});
    }
    if (dropped > 0)
        qCWarning(catalogLog, "Download-Katalog: %lld Einträge mit ungültiger Kennung übergangen.",
                  qlonglong(dropped));
    return feed;
}
