#include "ui/FooterPresenter.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace FooterPresenter {

QString leftText(const StoreView &store) {
    if (store.loadError() && !store.tools().isEmpty())
        return u"Offline – zeige letzten Stand"_s;
    if (!store.lastChecked())
        return u"Noch nicht geprüft"_s;
    QLocale german(QLocale::German, QLocale::Germany);
    return u"Zuletzt geprüft: "_s + german.toString(store.lastChecked()->time(), QLocale::ShortFormat) +
           u" Uhr"_s;
}

qsizetype pendingCount(const StoreView &store, bool selfUpdateAvailable) {
    return store.updates().size() + (selfUpdateAvailable ? 1 : 0);
}

QString rightText(qsizetype pending) {
    if (pending == 0)
        return u"Alles aktuell"_s;
    if (pending == 1)
        return u"1 Update"_s;
    return QString::number(pending) + u" Updates"_s;
}

} // namespace FooterPresenter

namespace SectionPresenter {
Sections split(const StoreView &store, const CatalogTools &entries) {
    Sections sections;
    for (const auto &tool : entries) {
        if (!store.installed().contains(tool.id)) {
            sections.available.append(tool);
            continue;
        }
        sections.installed.append(tool);
        if (store.hasUpdate(tool) && !store.usesAppStore(tool))
            sections.updatable.append(tool);
    }
    return sections;
}
} // namespace SectionPresenter
