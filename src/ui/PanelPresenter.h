#pragma once

#include "store/StoreView.h"
#include "ui/RowPresenter.h"

#include <QColor>

// The decisions of the catalogue panel that do not depend on one row.
namespace PanelPresenter {

// The search text without blanks and tabs at both ends; line breaks stay.
QString query(const QString &search);
// The entries whose name or tagline contains the query, ignoring letter case but not accents;
// all entries for an empty query.
CatalogTools filtered(const CatalogTools &tools, const QString &search);

enum class Content { loading, unavailable, noMatch, list };
Content content(const StoreView &store, const CatalogTools &filtered);
// The placeholder text of the unavailable and no-match states.
QString placeholderText(const StoreView &store, Content content, const QString &search);

// "Alle aktualisieren" shows from two updatable entries on.
bool offersUpdateAll(const CatalogTools &updatable);
// The plain notice after "Alle aktualisieren" skipped running apps; nothing when none ran.
std::optional<QString> runningNotice(const CatalogTools &running);

// Why "Toolbox-Updates suchen …" is greyed out, when the toolbox cannot update itself.
std::optional<QString> selfUpdateNote(bool updatesItself);

// What the tray icon shows.
struct TrayState {
    QString symbol; // "square.grid.2x2" or "square.grid.2x2.fill"
    QString count;  // empty when nothing is pending
    QString tooltip;
    bool operator==(const TrayState &) const = default;
};
TrayState trayState(qsizetype pending, bool loadFailed = false);

// A notice as the panel draws it: a path in it is never broken after one of its slashes (a word
// joiner follows each slash inside a word); a path too long for a line still breaks anywhere.
QString noticeForDisplay(const QString &text);

} // namespace PanelPresenter
