/*
 * Turns the store's state and the search text into what the panel and the tray icon show, keeping
 * nothing between calls. The search runs through query() into filtered(); content() then picks one
 * of four states from the store and that filtered list, and placeholderText() words the two states
 * that need a sentence. The rest turn a count, a list or a flag into a text or a yes or no.
 */
#include "ui/PanelPresenter.h"

#include "store/Settings.h"
#include "ui/FooterPresenter.h"

using namespace Qt::StringLiterals;

namespace PanelPresenter {

QString query(const QString &search) {
    qsizetype begin = 0;
    qsizetype end = search.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(search.at(begin)))
        ++begin;
    while (end > begin && blank(search.at(end - 1)))
        --end;
    // For "  ab " the loops stop at begin 2 and end 4, which gives "ab"; text of blanks only ends
    // with begin == end and gives an empty query.
    return search.mid(begin, end - begin);
}

CatalogTools filtered(const CatalogTools &tools, const QString &search) {
    QString needle = query(search);
    if (needle.isEmpty())
        return tools;
    CatalogTools result;
    for (const CatalogTool &tool : tools) {
        if (tool.release.name.contains(needle, Qt::CaseInsensitive) ||
            tool.release.tagline.value_or(QString()).contains(needle, Qt::CaseInsensitive))
            result.append(tool);
    }
    return result;
}

Content content(const StoreView &store, const CatalogTools &filtered) {
    // The store is asked before the filtered list, so an empty catalogue is never reported as a
    // search without a match.
    if (store.tools().isEmpty()) {
        // Nothing loaded yet in a new profile: the first refresh of the scheduler is on its way,
        // even before it has begun.
        bool firstLoadAhead = !store.lastChecked() && !store.loadError() && store.startsBackgroundTasks() &&
                              store.settings().checkOnLaunch();
        return store.isRefreshing() || firstLoadAhead ? Content::loading : Content::unavailable;
    }
    return filtered.isEmpty() ? Content::noMatch : Content::list;
}

QString placeholderText(const StoreView &store, Content content, const QString &search) {
    if (content == Content::unavailable)
        return store.loadError().value_or(u"Es wurden noch keine Apps geladen."_s);
    if (content == Content::noMatch)
        return u"Keine App passt zu „"_s + search + u"“."_s;
    return {};
}

bool offersUpdateAll(const CatalogTools &updatable) {
    return updatable.size() >= 2;
}

std::optional<QString> runningNotice(const CatalogTools &running) {
    if (running.isEmpty())
        return std::nullopt;
    QStringList names;
    for (const CatalogTool &tool : running)
        names.append(tool.release.name);
    return u"Läuft gerade, bitte einzeln aktualisieren: "_s + names.join(u", "_s) + u"."_s;
}

std::optional<QString> selfUpdateNote(bool updatesItself) {
    if (updatesItself)
        return std::nullopt;
    return u"Updates kommen über die Paketverwaltung."_s;
}

TrayState trayState(qsizetype pending, bool loadFailed) {
    // "alles aktuell" only when the catalogue could be asked.
    const QString failed = u"Katalog konnte nicht geladen werden"_s;
    // A failed load does not hide pending updates: the count and the filled symbol stay, and the
    // failure is appended to the tooltip.
    if (pending < 1)
        return {u"square.grid.2x2"_s, QString(),
                u"Quenlor Toolbox – "_s + (loadFailed ? failed : u"alles aktuell"_s)};
    return {u"square.grid.2x2.fill"_s, QString::number(pending),
            u"Quenlor Toolbox – "_s + FooterPresenter::rightText(pending) +
                (loadFailed ? u" · "_s + failed : QString())};
}

QString noticeForDisplay(const QString &text) {
    QString shown;
    shown.reserve(text.size() + 8);
    // "a/b" gets a joiner after its slash; "a/ b" and a slash at the very end get none. The bound
    // on i + 1 must be tested before the character is read.
    for (qsizetype i = 0; i < text.size(); ++i) {
        shown.append(text.at(i));
        if (text.at(i) == u'/' && i + 1 < text.size() && !text.at(i + 1).isSpace())
            shown.append(QChar(0x2060));
    }
    return shown;
}

} // namespace PanelPresenter
