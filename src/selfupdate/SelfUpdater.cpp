/*
 * Runs the toolbox's update checks and holds the state its window shows. A click and the timer
 * loop both lead to check, which fetches the feed, picks a newer build and reports to the
 * delegates and, where wanted, the window. start must come first; until then a click only yields
 * the notUpdatable page. m_busy keeps checks and installs from overlapping, and setCanCheck and
 * setSession signal only when a value really changes.
 */
#include "selfupdate/SelfUpdater.h"
#include "selfupdate/SelfUpdateLog.h"

#include "catalog/Fetcher.h"
#include "platform/Errors.h"
#include "platform/FileLock.h"
#include "store/Settings.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {
// The updater's own keys in the settings file; the toolbox's four settings do not include them.
const QString automaticKey = u"SelfUpdate/automaticChecks"_s;
const QString skippedKey = u"SelfUpdate/skippedBuild"_s;

QSettings settingsFile() {
    return QSettings(Settings::filePath(), QSettings::IniFormat);
}
} // namespace

SelfUpdater::SelfUpdater(Options options, SelfUpdaterDelegate *updaterDelegate,
                         SelfUpdateUserDriverDelegate *userDriverDelegate, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_updaterDelegate(updaterDelegate),
      m_userDriverDelegate(userDriverDelegate) {
    // The options hold plain pointers: a clock made here belongs to m_ownClock, a pool to this
    // object as its parent.
    if (!m_options.clock) {
        m_ownClock = std::make_unique<BootClock>();
        m_options.clock = m_ownClock.get();
    }
    if (!m_options.network)
        m_options.network = new NetworkPool(1, this);
}

SelfUpdater::~SelfUpdater() = default;

void SelfUpdater::start() {
    if (m_started)
        return;
    m_started = true;
    setCanCheck(!m_busy);
    // The returned task is dropped, but a QCoro task starts at once and runs on without it. The
    // m_started test above keeps a second loop from starting.
    runSchedule();
}

bool SelfUpdater::automaticallyChecksForUpdates() const {
    QVariant stored = settingsFile().value(automaticKey);
    // Only the stored text false switches checks off; a missing key counts as on.
    return !stored.isValid() || stored.toString() != u"false"_s;
}

void SelfUpdater::setAutomaticallyChecksForUpdates(bool value) {
    if (value == automaticallyChecksForUpdates())
        return;
    QSettings file = settingsFile();
    file.setValue(automaticKey, value ? u"true"_s : u"false"_s);
    file.sync();
    Q_EMIT automaticallyChecksForUpdatesChanged();
}

QString SelfUpdater::skippedBuild() const {
    return settingsFile().value(skippedKey).toString();
}

void SelfUpdater::checkForUpdates() {
    if (!m_started) {
        // Installed by other means (a package manager, a build folder): nothing to replace.
        setSession({.stage = Stage::notUpdatable});
        Q_EMIT showWindowRequested();
        return;
    }
    if (m_busy) {
        Q_EMIT showWindowRequested();
        return;
    }
    check(Trigger::user);
}

QCoro::Task<> SelfUpdater::checkInBackground() {
    if (m_started && !m_busy)
        co_await check(Trigger::scheduled);
}

QCoro::Task<> SelfUpdater::check(Trigger trigger) {
    // The updater can be destroyed during the download, so after the wait no member is touched
    // before self is tested, on the error path too.
    QPointer<SelfUpdater> self(this);
    m_busy = true;
    setCanCheck(false);
    if (trigger == Trigger::user) {
        setSession({.stage = Stage::checking});
        Q_EMIT showWindowRequested();
    }
    std::optional<SelfUpdateItem> found;
    QString failure;
    try {
        QByteArray document = co_await Fetcher(m_options.network, m_options.timeout).fetch(m_options.feedURL);
        if (!self)
            co_return;
        found = SelfUpdateFeed::newest(
            SelfUpdateFeed::parse(document, m_options.feedURL, m_options.allowPlainArchives),
            m_options.runningBuild);
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    if (!self)
        co_return;
    // Cleared before the delegates and the window hear the result, because installUpdate refuses
    // to run while m_busy is set.
    m_busy = false;
    setCanCheck(m_started);

    if (!failure.isEmpty()) {
        // A failed check says nothing about whether an update exists: the delegates hear nothing.
        qCInfo(selfUpdateLog, "Suche nach Updates der Toolbox fehlgeschlagen: %s", qPrintable(failure));
        if (trigger == Trigger::user)
            setSession({.stage = Stage::failed, .errorText = failure});
        co_return;
    }
    // With build 42 skipped, a scheduled check that finds 42 reports no update, while 43 is
    // offered and a click still offers 42.
    if (found && trigger == Trigger::scheduled && found->build == skippedBuild())
        found.reset();
    if (!found) {
        m_updaterDelegate->didNotFindUpdate();
        if (trigger == Trigger::user)
            setSession({.stage = Stage::upToDate});
        co_return;
    }
    m_updaterDelegate->didFindValidUpdate(*found);
    bool gentle =
        trigger == Trigger::scheduled && m_userDriverDelegate->supportsGentleScheduledUpdateReminders();
    // Here only the delegate gets the item. The session is left alone, so a window already open
    // keeps its contents.
    if (gentle)
        co_return;
    m_userDriverDelegate->willShowUpdate(*found);
    setSession({.stage = Stage::found, .item = found});
    Q_EMIT showWindowRequested();
}

QCoro::Task<> SelfUpdater::runSchedule() {
    QPointer<SelfUpdater> self(this);
    ContinuousClock *clock = m_options.clock;
    co_await clock->sleep(m_options.firstCheckDelay);
    while (self) {
        if (self->automaticallyChecksForUpdates())
            co_await self->checkInBackground();
        if (!self)
            co_return;
        // Counted from the end of a check, not its start. With the switch off the loop keeps
        // waking, so switching it on takes effect at the next round.
        co_await clock->sleep(self->m_options.checkInterval);
    }
}

void SelfUpdater::remindLater() {
    closeWindow();
}

void SelfUpdater::skipThisVersion() {
    if (m_session.item) {
        QSettings file = settingsFile();
        file.setValue(skippedKey, m_session.item->build);
        file.sync();
    }
    closeWindow();
}

void SelfUpdater::openDownloadPage() {
    if (m_options.openUrl)
        m_options.openUrl(m_options.downloadPage);
    closeWindow();
}

void SelfUpdater::closeWindow() {
    // A running install keeps its session, which carries the progress the window shows.
    if (m_session.stage == Stage::downloading || m_session.stage == Stage::installing)
        return;
    setSession({});
}

void SelfUpdater::setCanCheck(bool value) {
    if (value == m_canCheck)
        return;
    m_canCheck = value;
    Q_EMIT canCheckForUpdatesChanged();
}

void SelfUpdater::setSession(Session value) {
    if (value == m_session)
        return;
    m_session = std::move(value);
    Q_EMIT sessionChanged();
}
