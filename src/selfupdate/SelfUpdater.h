#pragma once

#include "catalog/NetworkPool.h"
#include "install/InstallJob.h"
#include "install/VerifiedArchive.h"
#include "platform/ContinuousClock.h"
#include "selfupdate/SelfUpdateDelegates.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class FileLock;

// The toolbox's own updater: reads its update feed, offers newer builds in its update window,
// and installs one only when the user clicks. Scheduled checks run every day on the continuous
// clock while the automatic switch is on.
class SelfUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)

public:
    struct Options {
        QUrl feedURL;
        QString runningBuild;
        QString runningVersion;
        // The running app bundle, replaced by an update; empty when not run from a bundle.
        QString bundlePath;
        QString teamId;
        QString trustAnchors;
        // Made by the updater when null.
        ContinuousClock *clock = nullptr;
        NetworkPool *network = nullptr;
        ContinuousClock::Duration firstCheckDelay = std::chrono::minutes(1);
        ContinuousClock::Duration checkInterval = std::chrono::hours(24);
        std::chrono::milliseconds timeout = std::chrono::seconds(20);
        // Tests only: also take archives over http or from files (the test server speaks http).
        bool allowPlainArchives = false;
        // Starts the freshly placed bundle and ends this process.
        std::function<void(const QString &bundlePath)> relaunch;
        // Where the user gets the toolbox when it cannot update itself.
        QUrl downloadPage;
        std::function<void(const QUrl &)> openUrl;
    };

    // What the update window shows.
    enum class Stage { closed, checking, found, upToDate, failed, downloading, installing, notUpdatable };
    Q_ENUM(Stage)
    struct Session {
        Stage stage = Stage::closed;
        std::optional<SelfUpdateItem> item;
        QString errorText;
        double progress = 0;
        bool operator==(const Session &) const = default;
    };

    SelfUpdater(Options options, SelfUpdaterDelegate *updaterDelegate,
                SelfUpdateUserDriverDelegate *userDriverDelegate, QObject *parent = nullptr);
    ~SelfUpdater() override;

    // Enables checks and starts the schedule.
    void start();
    bool isStarted() const { return m_started; }
    // False while not started and while a check or an install runs.
    bool canCheckForUpdates() const { return m_canCheck; }
    // Stored in the settings under the updater's own key; on unless switched off.
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool value);
    QString skippedBuild() const;

    // A check the user asked for: opens the window and reports every outcome there.
    void checkForUpdates();
    // A scheduled check: reports to the delegates only; the window opens only when the
    // application does not support gentle reminders.
    QCoro::Task<> checkInBackground();

    const Session &session() const { return m_session; }
    const Options &options() const { return m_options; }

    // The update window's buttons.
    QCoro::Task<> installUpdate();
    void remindLater();
    void skipThisVersion();
    void openDownloadPage();
    void closeWindow();

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
    void sessionChanged();
    // The update window should come up (or to the front).
    void showWindowRequested();

private:
    enum class Trigger { user, scheduled };
    QCoro::Task<> check(Trigger trigger);
    QCoro::Task<> runSchedule();
    QCoro::Task<VerifiedArchive::Result> fetchVerifiedBundle(InstallJob &job, SelfUpdateItem item);
    void setCanCheck(bool value);
    void setSession(Session value);

    Options m_options;
    SelfUpdaterDelegate *m_updaterDelegate;
    SelfUpdateUserDriverDelegate *m_userDriverDelegate;
    std::unique_ptr<ContinuousClock> m_ownClock;
    bool m_started = false;
    bool m_busy = false;
    bool m_canCheck = false;
    Session m_session;
};
