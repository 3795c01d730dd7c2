#pragma once

#include "catalog/CatalogTool.h"
#include "install/InstallJob.h"
#include "install/Outcome.h"
#include "install/Phase.h"
#include "platform/ProcessWatcher.h"
#include "store/Notice.h"
#include "store/StoreOptions.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>

class CatalogueStore;
class InstalledApps;
class Settings;
class Workspace;

// What the user does with an entry: install, update, roll back, uninstall, open and reveal it,
// each ending in one notice and, where it changes something, a typed Outcome. Holds the running
// jobs, their phases and the notice. Lives on the main thread.
class Operations : public QObject {
    Q_OBJECT

public:
    struct Services {
        const Settings &settings;
        const CatalogueStore &catalogue;
        InstalledApps &installed;
        StoreNetwork &network;
        Workspace &workspace;
        ContinuousClock &clock;
    };
    Operations(Services services, const StoreOptions &options, QObject *parent = nullptr);

    const PhaseMap &phases() const { return m_phases; }
    const std::optional<Notice> &notice() const { return m_notice; }

    // Installs or updates the entry and returns how it ended; every outcome ends in one notice
    // (none when the entry's page was opened or its operation runs already). Never throws.
    QCoro::Task<Outcome> install(CatalogTool tool);
    // Puts the kept previous copy of the entry back in place of the installed one, quitting a
    // running copy first; the replaced copy is kept in turn. Ends in one notice. Never throws.
    QCoro::Task<Outcome> rollback(CatalogTool tool);
    // Moves the installed copy to the Trash; ends in a notice. Never throws.
    QCoro::Task<Outcome> uninstall(CatalogTool tool);
    // Cancels the entry's running download, if any.
    void cancel(const CatalogTool &tool);
    // Quits the entry's running copy; throws when it does not end in time.
    QCoro::Task<> quit(CatalogTool tool);
    // Starts the entry's installed app under the rule the menu entries follow
    // (InstalledApps::mayStart); a refusal or failure ends in a German error notice.
    QCoro::Task<> open(CatalogTool tool);
    void reveal(const CatalogTool &tool);
    // Posts a notice, replacing the current one, and clears it after its lifetime.
    void show(const QString &text, bool error);
    // Takes the notice away (the user dismissed it, or a command has reported it itself).
    void clearNotice() { setNotice(std::nullopt); }
    // Shows the entry in the phase without a running job: the screenshots draw one this way.
    void showPhase(const QString &id, const Phase &phase) { setPhase(id, phase); }
    // Bytes received and expected (-1 when unknown) of the entry's running download.
    std::pair<qint64, qint64> transferred(const QString &id) const;
    // The team whose signature the entry's bundle must carry; nothing for any intact signature.
    static std::optional<QString> requiredTeam(const CatalogTool &tool);

Q_SIGNALS:
    void phasesChanged();
    void noticeChanged();

private:
    friend struct StoreProbe;
    void setPhases(const PhaseMap &value);
    // Changes one entry in place; always notifies, even when the value is the same.
    void setPhase(const QString &id, const Phase &phase);
    void setNotice(const std::optional<Notice> &value);

    // A job for the entry's operation, whose phase shows until the job ends.
    std::unique_ptr<InstallJob> startJob(const QString &id);
    // Places the bundle at the destination through the job; with keepReplaced, the replaced copy
    // is kept for a rollback when the settings ask for it.
    QCoro::Task<> placeKeepingReplaced(InstallJob &job, QUrl bundle, QString destination, bool keepReplaced);
    // What an operation on the entry reports until it changes something: unchanged, from and to
    // the installed version.
    Outcome unchangedOutcome(const QString &id) const;
    // Shows the outcome's notice (when it has one) and returns the outcome.
    Outcome announce(const Outcome &outcome);
    // The notice of an outcome: its message and the text of its hint.
    static QString noticeText(const Outcome &outcome);
    static QString busyText(const CatalogTool &tool);
    bool usesAppStore(const CatalogTool &tool) const;
    bool hasUpdate(const CatalogTool &tool) const;
    QCoro::Task<> clearNoticeLater(Notice notice);

    Services m_services;
    const StoreOptions m_options;
    // The running operation of each entry.
    QHash<QString, InstallJob *> m_jobs;
    PhaseMap m_phases;
    std::optional<Notice> m_notice;
};
