#pragma once

#include "selfupdate/SelfUpdateController.h"

#include <QObject>
#include <functional>
#include <optional>

// The bridge between the self-update framework and the views: it owns the controller, answers
// the framework's callbacks and republishes whether a check can start and which version was
// found. Both published values change only on the main thread.
class AppUpdater : public QObject, private SelfUpdaterDelegate, private SelfUpdateUserDriverDelegate {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    // The found version, or empty when there is none (for QML).
    Q_PROPERTY(QString availableVersion READ availableVersionText NOTIFY availableVersionChanged)

public:
    struct Options {
        SelfUpdater::Options framework;
        // The running executable; the updater starts only when it lies in an app bundle.
        QString executablePath;
        // Brings the toolbox's windows in front of other applications.
        std::function<void()> bringToFront;
    };

    explicit AppUpdater(Options options, QObject *parent = nullptr);
    // The framework's settings for this build of the toolbox (feed, versions, keys, relaunch).
    static Options defaultOptions();
    // The app bundle ("….app") that holds the executable in Contents/MacOS, or empty.
    static QString bundleOf(const QString &executablePath);

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    const std::optional<QString> &availableVersion() const { return m_availableVersion; }
    QString availableVersionText() const { return m_availableVersion.value_or(QString()); }
    SelfUpdateController *controller() const { return m_controller; }

    // The user asked: bring the toolbox to the front, then let the framework check and show
    // its window.
    Q_INVOKABLE void checkForUpdates();

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void availableVersionChanged();

private:
    void didFindValidUpdate(const SelfUpdateItem &item) override;
    void didNotFindUpdate() override;
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    void willShowUpdate(const SelfUpdateItem &item) override;

    void setCanCheckForUpdates(bool value);
    void setAvailableVersion(const std::optional<QString> &value);
    void bringToFront();

    std::function<void()> m_bringToFront;
    bool m_canCheckForUpdates = false;
    std::optional<QString> m_availableVersion;
    // The build behind m_availableVersion: skipping it ends the banner and the count.
    QString m_availableBuild;
    QString m_skippedBuild;
    SelfUpdateController *m_controller = nullptr;
};
