/*
 * Connects the self-update controller with the rest of the application. The controller gets this
 * object as its delegate, and the delegate methods post their work to this object's event loop,
 * where the setters store the value and emit a signal only on a real change. The skipped build is
 * tracked beside the offered one so that skipping withdraws the offer.
 */
#include "selfupdate/AppUpdater.h"

#include "BuildConfig.h"
#include "catalog/Endpoints.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

AppUpdater::AppUpdater(Options options, QObject *parent)
    : QObject(parent), m_bringToFront(std::move(options.bringToFront)) {
    // Outside an app bundle, as when run from a build folder, the path is empty and the controller
    // is told not to start.
    QString bundle = bundleOf(options.executablePath);
    bool start = !bundle.isEmpty();
    options.framework.bundlePath = bundle;
    m_controller = new SelfUpdateController(start, this, this, std::move(options.framework), this);
    // The framework's state is delivered now and on every change, always through the main
    // thread's event loop.
    SelfUpdater *updater = m_controller->updater();
    // Read once directly, as the connection below reports only later changes. The queued handler
    // reads the current value when it runs, so late deliveries still end in the latest state.
    setCanCheckForUpdates(updater->canCheckForUpdates());
    connect(
        updater, &SelfUpdater::canCheckForUpdatesChanged, this,
        [this, updater] { setCanCheckForUpdates(updater->canCheckForUpdates()); }, Qt::QueuedConnection);
    // "Diese Version überspringen" closes the window: the skipped build is no longer on offer
    // (a check the user asks for later offers it again).
    m_skippedBuild = updater->skippedBuild();
    connect(
        updater, &SelfUpdater::sessionChanged, this,
        [this, updater] {
            // sessionChanged does not say what changed, so the skipped build is compared with the
            // last one seen.
            QString skipped = updater->skippedBuild();
            if (skipped == m_skippedBuild)
                return;
            m_skippedBuild = skipped;
            // Skipping a build other than the offered one leaves the offer in place. The version
            // is tested first because m_availableBuild keeps its old value when an offer is
            // withdrawn.
            if (m_availableVersion && skipped == m_availableBuild)
                setAvailableVersion(std::nullopt);
        },
        Qt::QueuedConnection);
}

AppUpdater::Options AppUpdater::defaultOptions() {
    SelfUpdater::Options framework{
        .feedURL = QUrl(Endpoints::selfFeed()),
        .runningBuild = BuildConfig::build(),
        .runningVersion = BuildConfig::version(),
        .teamId = BuildConfig::teamId(),
        .trustAnchors = BuildConfig::trustAnchorFile(),
        .relaunch =
            [](const QString &bundlePath) {
                // Uses the file name of the running executable, so the updated bundle must still
                // contain one of that name.
                QString executable = bundlePath + u"/Contents/MacOS/"_s +
                                     QFileInfo(QCoreApplication::applicationFilePath()).fileName();
                // The new process is started before this one leaves its event loop, so both can
                // run side by side for a moment.
                QProcess::startDetached(executable, {u"--panel"_s}, bundlePath);
                QCoreApplication::quit();
            },
        .downloadPage = QUrl(BuildConfig::defaultSource()),
    };
    return {.framework = std::move(framework), .executablePath = QCoreApplication::applicationFilePath()};
}

// "/opt/T.app/Contents/MacOS/t" splits into 6 parts with an empty first one; dropping the last 3
// gives "/opt/T.app". The executable must lie directly in MacOS, and links are not resolved.
QString AppUpdater::bundleOf(const QString &executablePath) {
    // ….app/Contents/MacOS/<executable>
    QStringList parts = QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath()).split(u'/');
    if (parts.size() < 4 || parts.at(parts.size() - 2) != u"MacOS"_s ||
        parts.at(parts.size() - 3) != u"Contents"_s || !parts.at(parts.size() - 4).endsWith(u".app"_s))
        return {};
    return parts.mid(0, parts.size() - 3).join(u'/');
}

void AppUpdater::checkForUpdates() {
    bringToFront();
    m_controller->checkForUpdates();
}

// Version and build are copied into the closure, because the item is only a reference and the
// closure runs later. The build is stored before the version, so that slots of
// availableVersionChanged find both matching.
void AppUpdater::didFindValidUpdate(const SelfUpdateItem &item) {
    QMetaObject::invokeMethod(
        this,
        [this, version = item.displayVersion(), build = item.build] {
            m_availableBuild = build;
            setAvailableVersion(version);
        },
        Qt::QueuedConnection);
}

// When nothing was on offer before, the setter sees no change and emits nothing.
void AppUpdater::didNotFindUpdate() {
    QMetaObject::invokeMethod(
        this, [this] { setAvailableVersion(std::nullopt); }, Qt::QueuedConnection);
}

void AppUpdater::willShowUpdate(const SelfUpdateItem &) {
    QMetaObject::invokeMethod(
        this, [this] { bringToFront(); }, Qt::QueuedConnection);
}

// The callback is optional; an empty std::function would throw when called.
void AppUpdater::bringToFront() {
    if (m_bringToFront)
        m_bringToFront();
}

void AppUpdater::setCanCheckForUpdates(bool value) {
    if (value == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = value;
    Q_EMIT canCheckForUpdatesChanged();
}

void AppUpdater::setAvailableVersion(const std::optional<QString> &value) {
    if (value == m_availableVersion)
        return;
    // Stored before the signal, so that slots read the new value.
    m_availableVersion = value;
    Q_EMIT availableVersionChanged();
}
