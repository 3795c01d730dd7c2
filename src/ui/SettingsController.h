#pragma once

#include "selfupdate/AppUpdater.h"
#include "store/ToolboxStore.h"
#include "ui/PropertyNotifier.h"

#include <QtQmlIntegration/qqmlintegration.h>

class QQmlEngine;
class QJSEngine;

// The settings window's three tabs for QML: start at login and the check schedule, the install
// location and the download source, and the version with the toolbox's own update controls.
class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // General
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(QString loginError READ loginError NOTIFY loginErrorChanged)
    Q_PROPERTY(bool checkOnLaunch READ checkOnLaunch WRITE setCheckOnLaunch NOTIFY checkOnLaunchChanged)
    Q_PROPERTY(qint64 autoCheckHours READ autoCheckHours WRITE setAutoCheckHours NOTIFY autoCheckHoursChanged)
    // The interval picker's entries ({text, value}) and the one that shows the stored value.
    Q_PROPERTY(QVariantList intervalChoices READ intervalChoices NOTIFY intervalChoicesChanged)
    Q_PROPERTY(int intervalIndex READ intervalIndex NOTIFY intervalIndexChanged)
    // Installation
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    // The install-location picker's entries ({text, value}) and the one that shows the stored value.
    Q_PROPERTY(QVariantList locationChoices READ locationChoices CONSTANT)
    Q_PROPERTY(int locationIndex READ locationIndex NOTIFY locationIndexChanged)
    Q_PROPERTY(QString locationNote READ locationNote NOTIFY locationNoteChanged)
    Q_PROPERTY(QString source READ source NOTIFY sourceChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool canApply READ canApply NOTIFY canApplyChanged)
    Q_PROPERTY(bool canRestoreDefault READ canRestoreDefault NOTIFY canRestoreDefaultChanged)
    Q_PROPERTY(QString securityText READ securityText CONSTANT)
    Q_PROPERTY(bool keepPreviousVersion READ keepPreviousVersion WRITE setKeepPreviousVersion NOTIFY
                   keepPreviousVersionChanged)
    Q_PROPERTY(QString previousVersionsText READ previousVersionsText NOTIFY previousVersionsTextChanged)
    // Asked before the switch goes off while kept copies exist: what turning it off deletes.
    Q_PROPERTY(QString discardQuestion READ discardQuestion NOTIFY discardQuestionChanged)
    Q_PROPERTY(QUrl folderDialogStart READ folderDialogStart NOTIFY folderDialogStartChanged)
    Q_PROPERTY(bool desktopEntries READ desktopEntries WRITE setDesktopEntries NOTIFY desktopEntriesChanged)
    Q_PROPERTY(bool deltaUpdates READ deltaUpdates WRITE setDeltaUpdates NOTIFY deltaUpdatesChanged)
    Q_PROPERTY(QString deltaUpdatesText READ deltaUpdatesText NOTIFY deltaUpdatesTextChanged)
    // Every setting's effective value by key, for controls bound through `change`.
    Q_PROPERTY(QVariantMap values READ values NOTIFY valuesChanged)
    // Why the last change was not made (a value refused, a settings file that cannot be
    // written); empty after a change that was made.
    Q_PROPERTY(QString changeError READ changeError NOTIFY changeErrorChanged)
    // The settings the administrator fixed: their controls are disabled and show the note.
    Q_PROPERTY(QStringList lockedKeys READ lockedKeys NOTIFY lockedKeysChanged)
    Q_PROPERTY(QString lockedNote READ lockedNote CONSTANT)
    // About
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(bool autoUpdate READ autoUpdate WRITE setAutoUpdate NOTIFY autoUpdateChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool updatesItself READ updatesItself CONSTANT)
    Q_PROPERTY(QString selfUpdateNote READ selfUpdateNote CONSTANT)

public:
    enum Tab { general, installation, about };
    Q_ENUM(Tab)

    struct Options {
        // What the login entry starts.
        QString executable;
        // The main bundle's short version and build; missing values show as "–".
        std::optional<QString> shortVersion;
        std::optional<QString> build;
    };

    SettingsController(ToolboxStore *store, AppUpdater *updater, Options options, QObject *parent = nullptr);
    // QML's instance: the one handed to the engine (QmlViews::prepareEngine).
    static SettingsController *create(QQmlEngine *engine, QJSEngine *);
    // The running toolbox's executable and version (its bundle's Info.plist when it runs from one).
    static Options defaultOptions();

    bool launchAtLogin() const { return m_launchAtLogin; }
    QString loginError() const { return m_loginError; }
    bool checkOnLaunch() const { return m_store->settings().checkOnLaunch(); }
    void setCheckOnLaunch(bool value);
    qint64 autoCheckHours() const { return m_store->settings().autoCheckHours(); }
    void setAutoCheckHours(qint64 value);
    // "Nie", "Stündlich", "Alle 6 Stunden", "Täglich", and any other stored value as the wait it
    // makes ("Alle 12 Stunden"), so that the picker never shows a choice that is not in force.
    QVariantList intervalChoices() const;
    int intervalIndex() const;

    QString location() const { return m_store->settings().installLocation(); }
    void setLocation(const QString &value);
    // "Programme (/Applications)" for "system", "Benutzer-Programme (~/Applications)" for "user".
    static QVariantList locationChoices();
    // Anything but "user" installs into the system folder, and shows so.
    int locationIndex() const;
    // How to switch when new apps go to a system folder this user may not write; else empty.
    QString locationNote() const;
    QString source() const { return m_store->settings().sourceURL(); }
    QString draft() const { return m_draft; }
    void setDraft(const QString &value);
    bool canApply() const { return m_draft != source(); }
    bool canRestoreDefault() const { return source() != defaultSource(); }
    // The administrator's source, else the built-in one.
    QString defaultSource() const {
        return m_store->settings().defaultValue(QStringLiteral("sourceURL")).toString();
    }
    QString securityText() const;
    bool keepPreviousVersion() const { return m_store->settings().keepPreviousVersion(); }
    // Turning it off frees the space of the kept copies at once.
    void setKeepPreviousVersion(bool value);
    // What keeping previous versions means and the space the kept copies take.
    QString previousVersionsText() const;
    // Empty when nothing is kept.
    QString discardQuestion() const;
    // Where "Ordner wählen …" starts: the source when it is a local folder, else the home folder.
    QUrl folderDialogStart() const;
    bool desktopEntries() const { return m_store->settings().desktopEntries(); }
    bool deltaUpdates() const { return m_store->settings().deltaUpdates(); }
    // Turning it off removes the kept archives: they only save download time.
    void setDeltaUpdates(bool value);
    // What the switch does and the space the kept archives take.
    QString deltaUpdatesText() const;
    // Stores the switch and brings the menu entries in step at once.
    void setDesktopEntries(bool value);
    QStringList lockedKeys() const { return m_store->settings().lockedKeys(); }
    QVariantMap values() const;
    QString changeError() const { return m_changeError; }
    // Changes a setting as `config` does (ToolboxStore::changeSetting); a refusal shows in
    // changeError. Returns whether the change was made.
    Q_INVOKABLE bool change(const QString &key, const QVariant &value);
    QString lockedNote() const { return Settings::lockedNote(); }

    QString versionLine() const { return versionLine(m_options.shortVersion, m_options.build); }
    static QString versionLine(const std::optional<QString> &shortVersion,
                               const std::optional<QString> &build);
    // Off whenever the toolbox cannot update itself, whatever the stored switch says.
    bool autoUpdate() const { return m_autoUpdate && updatesItself(); }
    void setAutoUpdate(bool value);
    bool canCheckForUpdates() const { return m_updater && m_updater->canCheckForUpdates(); }
    // Whether the toolbox runs from an app bundle and so can update itself.
    bool updatesItself() const { return m_updater && m_updater->controller()->updater()->isStarted(); }
    QString selfUpdateNote() const;

    // The window comes up: every view-local value is read again (the source draft, the
    // automatic-update switch, the login entry), so that nothing stale shows.
    Q_INVOKABLE void windowShown();

    // A tab came into view: its view-local values are filled afresh.
    Q_INVOKABLE void tabShown(int tab);
    // The user switched "Beim Anmelden starten".
    Q_INVOKABLE void setLaunchAtLogin(bool value);
    // Stores the draft, trimmed of blanks and tabs, as the source and refreshes at once.
    Q_INVOKABLE void apply();
    Q_INVOKABLE void restoreDefault();
    // A folder picked in the folder dialog, as a URL.
    Q_INVOKABLE void folderChosen(const QUrl &folder);
    Q_INVOKABLE void checkForUpdates();

Q_SIGNALS:
    void launchAtLoginChanged();
    void loginErrorChanged();
    void checkOnLaunchChanged();
    void autoCheckHoursChanged();
    void intervalChoicesChanged();
    void intervalIndexChanged();
    void locationChanged();
    void locationIndexChanged();
    void locationNoteChanged();
    void sourceChanged();
    void draftChanged();
    void canApplyChanged();
    void canRestoreDefaultChanged();
    void keepPreviousVersionChanged();
    void deltaUpdatesChanged();
    void deltaUpdatesTextChanged();
    void previousVersionsTextChanged();
    void discardQuestionChanged();
    void folderDialogStartChanged();
    void desktopEntriesChanged();
    void lockedKeysChanged();
    void valuesChanged();
    void changeErrorChanged();
    void autoUpdateChanged();
    void canCheckForUpdatesChanged();

private:
    // Reads the space kept versions and archives take, for the Installation tab.
    void measureKeptSpace();
    ToolboxStore *m_store;
    QPointer<AppUpdater> m_updater;
    Options m_options;
    bool m_launchAtLogin;
    QString m_loginError;
    QString m_draft;
    QString m_changeError;
    bool m_autoUpdate = false;
    qint64 m_previousBytes = 0;
    qint64 m_archiveBytes = 0;
    std::optional<PropertyNotifier> m_notifier;
};
