/*
 * Backs the settings window by passing reads through to the store's settings and keeping in
 * members what belongs to the view alone: the source draft, the login and automatic-update
 * switches, error texts and measured sizes. Store settings are written through change(), except
 * that restoreDefault resets the source directly. windowShown and tabShown refill the cached
 * members, so both must run when the view appears. No method here emits a change signal itself;
 * after touching cached state it calls m_notifier->update().
 */
#include "ui/SettingsController.h"

#include "install/KeptArchives.h"

#include "catalog/ByteCount.h"
#include "install/Installer.h"
#include "platform/ApplicationFolders.h"
#include "platform/LoginItem.h"
#include "platform/PropertyList.h"
#include "store/PreviousVersions.h"
#include "store/Schedule.h"
#include "ui/EngineControllers.h"
#include "ui/PanelPresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

SettingsController::SettingsController(ToolboxStore *store, AppUpdater *updater, Options options,
                                       QObject *parent)
    : QObject(parent), m_store(store), m_updater(updater), m_options(std::move(options)),
      m_launchAtLogin(LoginItem::isEnabled()) {
    // Has to exist before the connections below, because their handlers dereference the optional.
    m_notifier.emplace(this);
    // The updater may be null, and m_updater is a QPointer that also turns null when the updater
    // is destroyed, so each use checks it first.
    if (updater)
        connect(updater, &AppUpdater::canCheckForUpdatesChanged, this, [this] { m_notifier->update(); });
    // An update keeps a copy and an archive, a rollback or an uninstall frees them: the figures
    // of an open window follow.
    connect(store, &ToolboxStore::previousVersionsChanged, this, &SettingsController::measureKeptSpace);
    connect(store, &ToolboxStore::installedChanged, this, &SettingsController::measureKeptSpace);
}

// Caches both sizes, so that the text getters, which QML may read often, do not measure the disk
// themselves.
void SettingsController::measureKeptSpace() {
    m_previousBytes = PreviousVersions::diskUsage();
    m_archiveBytes = KeptArchives::diskUsage();
    m_notifier->update();
}

SettingsController *SettingsController::create(QQmlEngine *engine, QJSEngine *) {
    return EngineControllers::handedOver<SettingsController>(engine);
}

SettingsController::Options SettingsController::defaultOptions() {
    Options options{.executable = QCoreApplication::applicationFilePath(),
                    .shortVersion = BuildConfig::version(),
                    .build = BuildConfig::build()};
    QString bundle = AppUpdater::bundleOf(options.executable);
    if (!bundle.isEmpty()) {
        // Inside a bundle the plist replaces the built-in version and build altogether. With an
        // unreadable plist or a missing key the value becomes nullopt, which versionLine shows as
        // a dash, and not the built-in number.
        auto info = PropertyList::readTextDictionary(bundle + u"/Contents/Info.plist"_s);
        auto read = [&](const QString &key) -> std::optional<QString> {
            if (info && info->contains(key))
                return info->value(key);
            return std::nullopt;
        };
        options.shortVersion = read(u"CFBundleShortVersionString"_s);
        options.build = read(u"CFBundleVersion"_s);
    }
    return options;
}

// Shared path of the setters and of controls bound by key. A refusal leaves its text in
// m_changeError, a success empties it.
bool SettingsController::change(const QString &key, const QVariant &value) {
    auto refusal = m_store->changeSetting(key, value);
    m_changeError = refusal ? refusal->text : QString();
    // Measured after the store call, so that the figure already reflects copies removed by
    // switching the setting off.
    if (key == SettingKeys::keepPreviousVersion)
        m_previousBytes = PreviousVersions::diskUsage();
    if (key == SettingKeys::deltaUpdates)
        m_archiveBytes = KeptArchives::diskUsage();
    m_notifier->update();
    return !refusal;
}

QVariantMap SettingsController::values() const {
    QVariantMap map;
    for (const auto &key : Settings::keys())
        map.insert(key.name, m_store->settings().value(key.name));
    return map;
}

// Like the setters below, this skips a value that is already in force, so a control echoing its
// own state back causes no write and leaves m_changeError as it was.
void SettingsController::setCheckOnLaunch(bool value) {
    if (value != checkOnLaunch())
        change(SettingKeys::checkOnLaunch, value);
}

void SettingsController::setAutoCheckHours(qint64 value) {
    if (value != autoCheckHours())
        change(SettingKeys::autoCheckHours, value);
}

namespace {
QVariantMap choice(const QString &text, const QVariant &value) {
    return {{u"text"_s, text}, {u"value"_s, value}};
}

// Chosen for plain integers such as 0 or 24, since an integral conversion ranks above the
// conversion to QVariant; the interval values are thus held as 64-bit numbers.
QVariantMap choice(const QString &text, qint64 value) {
    return {{u"text"_s, text}, {u"value"_s, value}};
}
} // namespace

QVariantList SettingsController::intervalChoices() const {
    QVariantList choices{choice(u"Nie"_s, 0), choice(u"Stündlich"_s, 1), choice(u"Alle 6 Stunden"_s, 6),
                         choice(u"Täglich"_s, 24)};
    qint64 hours = autoCheckHours();
    // Only a positive value outside the fixed choices gets an entry of its own; zero and negative
    // values count as "Nie".
    if (hours > 0 && hours != 1 && hours != 6 && hours != 24) {
        // The scheduler waits at most this long, whatever larger value is stored.
        qint64 shown = std::min(hours, Schedule::maximumHours);
        // The text shows the capped wait, but the value keeps the stored hours, so that
        // intervalIndex can find the entry.
        QVariantMap own =
            choice(u"Alle "_s + QLocale(QLocale::German).toString(shown) + u" Stunden"_s, hours);
        // Starts behind "Nie" to keep that first. For 12 hours the loop passes 1 and 6, stops at
        // 24 and inserts at index 3, between "Alle 6 Stunden" and "Täglich".
        int at = 1;
        while (at < choices.size() && choices.at(at).toMap().value(u"value"_s).toLongLong() < shown)
            ++at;
        choices.insert(at, own);
    }
    return choices;
}

QVariantList SettingsController::locationChoices() {
    return {choice(u"Programme (/Applications)"_s, QVariant(u"system"_s)),
            choice(u"Benutzer-Programme (~/Applications)"_s, QVariant(u"user"_s))};
}

int SettingsController::locationIndex() const {
    QVariantList choices = locationChoices();
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).toMap().value(u"value"_s).toString() == location())
            return i;
    return 0;
}

int SettingsController::intervalIndex() const {
    qint64 hours = autoCheckHours();
    if (hours <= 0) // never, as the scheduler reads it
        return 0;
    // The list has an entry for any positive value, an added one if necessary, so a stored 12
    // yields index 3.
    QVariantList choices = intervalChoices();
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).toMap().value(u"value"_s).toLongLong() == hours)
            return i;
    return 0;
}

void SettingsController::setLocation(const QString &value) {
    if (value != location())
        change(SettingKeys::installLocation, value);
}

QString SettingsController::locationNote() const {
    QString system = ApplicationFolders::system();
    // The note is needed only when "system" is stored and the folder cannot be written to.
    if (location() != u"system"_s || Installer::canPlaceInto(system))
        return {};
    return Installer::noWriteAccessText(system) + u' ' + Installer::userFolderHint();
}

void SettingsController::setDesktopEntries(bool value) {
    if (value != desktopEntries())
        change(SettingKeys::desktopEntries, value);
}

// Changes the text in the field alone; nothing is stored until apply().
void SettingsController::setDraft(const QString &value) {
    if (value == m_draft)
        return;
    m_draft = value;
    m_notifier->update();
}

void SettingsController::setKeepPreviousVersion(bool value) {
    if (value != keepPreviousVersion())
        change(SettingKeys::keepPreviousVersion, value);
}

void SettingsController::setDeltaUpdates(bool value) {
    if (value != deltaUpdates())
        change(SettingKeys::deltaUpdates, value);
}

// The archive size is mentioned only while the switch is on and the last measurement was above
// zero.
QString SettingsController::deltaUpdatesText() const {
    if (!deltaUpdates())
        return u"Jedes Update lädt das ganze Archiv."_s;
    QString text = u"Ein Update lädt nur, was sich geändert hat, wenn der Server es erlaubt."_s;
    if (m_archiveBytes > 0)
        text += u" Aufbewahrte Archive belegen "_s + formatByteCount(m_archiveBytes) + u"."_s;
    return text;
}

// The store's list decides whether there is a question at all; the measured size only adds the
// bracketed figure and is left out when it is zero.
QString SettingsController::discardQuestion() const {
    if (!keepPreviousVersion() || m_store->previousVersions().isEmpty())
        return {};
    QString text = u"Die aufbewahrten Versionen"_s;
    if (m_previousBytes > 0)
        text += u" ("_s + formatByteCount(m_previousBytes) + u")"_s;
    return text + u" werden gelöscht. Updates lassen sich dann nicht mehr rückgängig machen."_s;
}

QString SettingsController::previousVersionsText() const {
    if (!keepPreviousVersion())
        return u"Ein Update ersetzt die bisherige Version endgültig."_s;
    QString text = u"Ein Update lässt sich im Menü „…“ der App rückgängig machen."_s;
    if (m_previousBytes > 0)
        text += u" Aufbewahrte Versionen belegen "_s + formatByteCount(m_previousBytes) + u"."_s;
    return text;
}

QString SettingsController::securityText() const {
    return u"Jeder Download wird per SHA-256 mit dem Katalog abgeglichen und muss mit der Developer ID "_s +
           BuildConfig::teamId() + u" signiert sein. Sonst wird nichts installiert."_s;
}

QUrl SettingsController::folderDialogStart() const {
    // The source may be a file URL or a plain path, and both are reduced to a path. A web address
    // stays as it is, fails the absolute-path test below and so leads to the home folder, as does
    // a folder that no longer exists.
    QString local = QUrl(source()).isLocalFile() ? QUrl(source()).toLocalFile() : source();
    if (QDir::isAbsolutePath(local) && QFileInfo(local).isDir())
        return QUrl::fromLocalFile(local);
    return QUrl::fromLocalFile(QDir::homePath());
}

QString SettingsController::versionLine(const std::optional<QString> &shortVersion,
                                        const std::optional<QString> &build) {
    // A short version of "1.4" without a build gives "Version 1.4 (–)".
    return u"Version "_s + shortVersion.value_or(u"–"_s) + u" ("_s + build.value_or(u"–"_s) + u")"_s;
}

void SettingsController::setAutoUpdate(bool value) {
    // Compares with the raw member and not with autoUpdate(), which also reads false while the
    // toolbox cannot update itself.
    if (value == m_autoUpdate)
        return;
    m_autoUpdate = value;
    if (m_updater)
        m_updater->controller()->updater()->setAutomaticallyChecksForUpdates(value);
    m_notifier->update();
}

// Showing the installation tab replaces an unapplied draft with the stored source.
void SettingsController::tabShown(int tab) {
    if (tab == installation) {
        m_draft = source();
        measureKeptSpace();
    }
    if (tab == about && m_updater)
        m_autoUpdate = m_updater->controller()->updater()->automaticallyChecksForUpdates();
    m_notifier->update();
}

void SettingsController::windowShown() {
    m_draft = source();
    // The window stays made while the tray runs: what is kept now, not at its first showing.
    measureKeptSpace();
    if (m_updater)
        m_autoUpdate = m_updater->controller()->updater()->automaticallyChecksForUpdates();
    // Asked from the system again, since the login entry can change outside this window.
    m_launchAtLogin = LoginItem::isEnabled();
    m_loginError.clear();
    m_notifier->update();
}

QString SettingsController::selfUpdateNote() const {
    return PanelPresenter::selfUpdateNote(updatesItself()).value_or(QString());
}

// The switch takes the new value only on success. After a failure the actual state is read back,
// so that it does not claim an entry that was not made or removed.
void SettingsController::setLaunchAtLogin(bool value) {
    auto failure = value ? LoginItem::enable(m_options.executable) : LoginItem::disable();
    if (failure) {
        m_loginError = *failure;
        m_launchAtLogin = LoginItem::isEnabled();
    } else {
        m_loginError.clear();
        m_launchAtLogin = value;
    }
    m_notifier->update();
}

void SettingsController::apply() {
    // A refused source stays in the draft, with the reason beside it.
    if (change(SettingKeys::sourceURL, PanelPresenter::query(m_draft)))
        m_draft = source();
    m_notifier->update();
}

// Resets the key instead of writing the default as a value, and therefore sets m_changeError
// itself. The draft follows the source in force, even after a refusal.
void SettingsController::restoreDefault() {
    auto refusal = m_store->resetSetting(SettingKeys::sourceURL);
    m_changeError = refusal ? refusal->text : QString();
    m_draft = source();
    m_notifier->update();
}

// Stores the plain local path at once, without a separate apply by the user; a URL that is not
// local is ignored.
void SettingsController::folderChosen(const QUrl &folder) {
    if (!folder.isLocalFile())
        return;
    m_draft = folder.toLocalFile();
    apply();
}

void SettingsController::checkForUpdates() {
    if (m_updater)
        m_updater->checkForUpdates();
}
