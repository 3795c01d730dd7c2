#pragma once

#include "selfupdate/AppUpdater.h"
#include "store/ToolboxStore.h"
#include "ui/CatalogRows.h"
#include "ui/PanelPresenter.h"

// The catalogue panel's state and actions for QML. Holds the panel's own three values (search
// text, expanded row, the one pending confirmation); everything else comes from the store and
// the updater, and every action is a store or updater operation.
class PanelController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(QString selfUpdateVersion READ selfUpdateVersion NOTIFY changed)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY changed)
    Q_PROPERTY(QString content READ contentName NOTIFY changed)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY changed)
    Q_PROPERTY(bool noticeVisible READ noticeVisible NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(bool noticeIsError READ noticeIsError NOTIFY changed)
    Q_PROPERTY(QString footerLeft READ footerLeft NOTIFY changed)
    Q_PROPERTY(bool offline READ offline NOTIFY changed)
    Q_PROPERTY(QString offlineReason READ offlineReason NOTIFY changed)
    Q_PROPERTY(QString selfUpdateNote READ selfUpdateNote NOTIFY changed)
    Q_PROPERTY(QString footerRight READ footerRight NOTIFY changed)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY changed)
    Q_PROPERTY(CatalogRows *rows READ rows CONSTANT)

public:
    struct Confirm {
        QString id;
        RowPresenter::ConfirmKind kind;
        bool operator==(const Confirm &) const = default;
    };

    PanelController(ToolboxStore *store, AppUpdater *updater, QObject *parent = nullptr);

    QString search() const { return m_search; }
    void setSearch(const QString &value);
    // A closed panel shows no running spinner, so that nothing animates while nobody looks.
    bool refreshing() const { return m_shown && m_store->isRefreshing(); }
    QString selfUpdateVersion() const { return m_updater ? m_updater->availableVersionText() : QString(); }
    bool canCheckForUpdates() const { return m_updater && m_updater->canCheckForUpdates(); }
    QString contentName() const;
    QString placeholderText() const;
    bool noticeVisible() const { return m_store->notice().has_value(); }
    QString noticeText() const { return m_store->notice() ? m_store->notice()->text : QString(); }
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
    Q_INVOKABLE void dismissNotice() { m_store->setNotice(std::nullopt); }
    Q_INVOKABLE void updateAllInstalled();
    // Actions of one row.
    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void perform(const QString &id, int command);
    Q_INVOKABLE void cancelDownload(const QString &id);
    Q_INVOKABLE void openInstalled(const QString &id);
    Q_INVOKABLE void confirmPending();
    Q_INVOKABLE void cancelConfirm();
    // Keyboard: the list index of the next row (sections are skipped) from `from` in the
    // direction of `step`, or -1 when there is none; the entry id at a list index.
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
    // While the panel is closed its rows are not rebuilt: changes only mark them stale (the tray
    // still hears of them through `changed`), and showing the panel builds them once.
    void setShown(bool shown);

Q_SIGNALS:
    void changed();
    void settingsRequested();
    void quitRequested();

private:
    std::optional<CatalogTool> tool(const QString &id) const;
    QVariantMap rowItem(const CatalogTool &tool) const;
    void scheduleRebuild();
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
    bool m_shown = true;
    bool m_stale = false;
    bool m_retrying = false;
    // Icon file of each installed bundle, read once per scan result rather than on every redraw.
    mutable QHash<QString, QString> m_iconFiles;
};
