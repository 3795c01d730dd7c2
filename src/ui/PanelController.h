#pragma once

#include "selfupdate/AppUpdater.h"
#include "store/ToolboxStore.h"
#include "ui/CatalogRows.h"
#include "ui/PanelPresenter.h"
#include "ui/PropertyNotifier.h"

#include <QtQmlIntegration/qqmlintegration.h>

class QQmlEngine;
class QJSEngine;

// The catalogue panel's state and actions for QML. Holds the panel's own three values (search
// text, expanded row, the one pending confirmation); everything else comes from the store and
// the updater, and every action is a store or updater operation.
class PanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(QString selfUpdateVersion READ selfUpdateVersion NOTIFY selfUpdateVersionChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(Content content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY placeholderTextChanged)
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY noticeVisibleChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeTextChanged)
    Q_PROPERTY(bool noticeIsError READ noticeIsError NOTIFY noticeIsErrorChanged)
    Q_PROPERTY(QString footerLeft READ footerLeft NOTIFY footerLeftChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(QString offlineReason READ offlineReason NOTIFY offlineReasonChanged)
    Q_PROPERTY(QString selfUpdateNote READ selfUpdateNote NOTIFY selfUpdateNoteChanged)
    Q_PROPERTY(QString footerRight READ footerRight NOTIFY footerRightChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(CatalogRows *rows READ rows CONSTANT)
    // How long after a click on a row a second one makes it a double click (the desktop's setting).
    Q_PROPERTY(int doubleClickInterval READ doubleClickInterval CONSTANT)

public:
    // What the panel's content area shows.
    enum class Content { Loading, Unavailable, NoMatch, List };
    Q_ENUM(Content)

    struct Confirm {
        QString id;
        RowPresenter::ConfirmKind kind;
        bool operator==(const Confirm &) const = default;
    };

    // Whether the panel is shown when the controller is made. A closed panel builds its rows only
    // once it is shown (the tray's, which starts closed); the pending count and the tray's state
    // follow the store all along.
    enum class Shown { yes, no };
    PanelController(ToolboxStore *store, AppUpdater *updater, Shown shown = Shown::yes,
                    QObject *parent = nullptr);
    // QML's instance: the one handed to the engine (QmlViews::prepareEngine).
    static PanelController *create(QQmlEngine *engine, QJSEngine *);

    QString search() const { return m_search; }
    void setSearch(const QString &value);
    // A closed panel shows no running spinner, so that nothing animates while nobody looks.
    bool refreshing() const { return m_shown && m_store->isRefreshing(); }
    QString selfUpdateVersion() const { return m_updater ? m_updater->availableVersionText() : QString(); }
    bool canCheckForUpdates() const { return m_updater && m_updater->canCheckForUpdates(); }
    Content content() const;
    QString placeholderText() const;
    bool noticeVisible() const { return m_store->notice().has_value(); }
    QString noticeText() const {
        return m_store->notice() ? PanelPresenter::noticeForDisplay(m_store->notice()->text) : QString();
    }
    bool noticeIsError() const { return m_store->notice() && m_store->notice()->isError; }
    QString footerLeft() const;
    // The tray item's symbol, count and tooltip.
    PanelPresenter::TrayState trayState() const {
        return PanelPresenter::trayState(pendingCount(), m_store->loadError().has_value());
    }
    bool offline() const { return m_store->loadError() && !m_store->tools().isEmpty(); }
    // Why the list is the last one loaded, for the footer's tooltip.
    QString offlineReason() const { return offline() ? *m_store->loadError() : QString(); }
    // Why the toolbox cannot look for its own updates, shown beside the greyed-out menu item.
    QString selfUpdateNote() const;
    QString footerRight() const;
    int pendingCount() const;
    CatalogRows *rows() const { return m_rows; }
    static int doubleClickInterval();

    std::optional<Confirm> confirm() const { return m_confirm; }
    CatalogTools filtered() const { return PanelPresenter::filtered(m_store->tools(), m_search); }

    // Actions of the header, the banner, the sections and the notice bar.
    Q_INVOKABLE void refresh();
    // "Erneut versuchen": refreshes and shows the loading state for a moment even when the
    // attempt fails at once, so that the click visibly did something.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void checkForSelfUpdates();
    Q_INVOKABLE void openSettings() { Q_EMIT settingsRequested(); }
    Q_INVOKABLE void quit() { Q_EMIT quitRequested(); }
    Q_INVOKABLE void dismissNotice() { m_store->operations().clearNotice(); }
    Q_INVOKABLE void updateAllInstalled();
    // Actions of one row.
    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void perform(const QString &id, int command);
    Q_INVOKABLE void cancelDownload(const QString &id);
    Q_INVOKABLE void openInstalled(const QString &id);
    Q_INVOKABLE void confirmPending();
    Q_INVOKABLE void cancelConfirm();
    // Keyboard: the list index of the next row from `from` in the direction of `step`, or -1
    // when there is none; the entry id at a list index.
    Q_INVOKABLE int nextRow(int from, int step) const;
    Q_INVOKABLE QString idAt(int index) const;
    // Return on a row: what its button does; nothing for a row without one.
    Q_INVOKABLE void activate(const QString &id);

    // Installs the entries one after another, leaving out those that run.
    QCoro::Task<> updateAll(CatalogTools tools);
    // Installs the entry, asking first when a copy of it runs.
    void requestUpdate(const CatalogTool &tool);
    // Puts the kept previous version back, asking first when a copy of the app runs.
    void requestRollback(const CatalogTool &tool);
    // Builds the list anew; normally done on the next turn of the event loop after a change.
    void rebuild();
    // While the panel is closed its rows are not rebuilt: changes only mark them stale (the
    // properties and the tray state still follow), and showing the panel builds them once.
    void setShown(bool shown);

Q_SIGNALS:
    void searchChanged();
    void refreshingChanged();
    void selfUpdateVersionChanged();
    void canCheckForUpdatesChanged();
    void contentChanged();
    void placeholderTextChanged();
    void noticeVisibleChanged();
    void noticeTextChanged();
    void noticeIsErrorChanged();
    void footerLeftChanged();
    void offlineChanged();
    void offlineReasonChanged();
    void selfUpdateNoteChanged();
    void footerRightChanged();
    void pendingCountChanged();
    // What the tray item shows changed: its symbol, count or tooltip.
    void trayStateChanged();
    void settingsRequested();
    void quitRequested();

private:
    std::optional<CatalogTool> tool(const QString &id) const;
    CatalogRow rowItem(const CatalogTool &tool, const QString &section) const;
    void scheduleRebuild();
    // A change that no row shows (the refresh's state, the last check, a load error, the notice):
    // on the next turn the panel's own properties are brought up to date, the rows stay.
    void schedulePublish();
    // A phase changed: on the next turn only the rows whose phase changed are made anew, unless
    // a whole rebuild is due by then anyway.
    void schedulePhaseRows();
    void rebuildPhaseRows();
    // Emits the signals of the properties and of the tray state that changed.
    void publish();
    void openPage(const std::optional<QUrl> &url);

    ToolboxStore *m_store;
    QPointer<AppUpdater> m_updater;
    CatalogRows *m_rows;
    QString m_search;
    std::optional<QString> m_expanded;
    // The rows that were open before: they keep their details, so that closing, however quick
    // the clicks, animates with the content there.
    QSet<QString> m_collapsing;
    std::optional<Confirm> m_confirm;
    bool m_rebuildPending = false;
    bool m_publishPending = false;
    // The pending turn only remakes the rows whose phase changed.
    bool m_phasesOnly = false;
    // The phases the rows show.
    PhaseMap m_shownPhases;
    bool m_shown = true;
    bool m_stale = false;
    bool m_retrying = false;
    // Icon file of each installed bundle, read once per scan result rather than on every redraw.
    mutable QHash<QString, QString> m_iconFiles;
    PanelPresenter::TrayState m_trayState;
    std::optional<PropertyNotifier> m_notifier;
};
