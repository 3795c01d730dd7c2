/*
 * Presents the updater's session to QML as read-only properties and takes the user's clicks back
 * to the updater. Each getter reads the session afresh, and each invokable only forwards, so the
 * stage changes in the updater alone and comes back through the change signals. QML does not
 * construct the singleton itself but obtains it through create().
 */
#pragma once

#include "selfupdate/SelfUpdater.h"
#include "ui/PropertyNotifier.h"

#include <QtQmlIntegration/qqmlintegration.h>

class QQmlEngine;
class QJSEngine;

// The texts and buttons of the toolbox's update window, decided from the updater's session.
class UpdateWindowController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString notes READ notes NOTIFY notesChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY showProgressChanged)
    Q_PROPERTY(bool offersInstall READ offersInstall NOTIFY offersInstallChanged)
    Q_PROPERTY(bool offersDownloadPage READ offersDownloadPage NOTIFY offersDownloadPageChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    explicit UpdateWindowController(SelfUpdater *updater, QObject *parent = nullptr);
    // QML's instance: the one handed to the engine (QmlViews::prepareEngine).
    static UpdateWindowController *create(QQmlEngine *engine, QJSEngine *);

    QString title() const;
    QString message() const;
    QString notes() const;
    // Passed on in the updater's own scale; showProgress says when it matters.
    double progress() const { return m_updater->session().progress; }
    bool busy() const;
    // Narrower than busy(): checking and installing are busy too, but show no progress.
    bool showProgress() const { return m_updater->session().stage == SelfUpdater::Stage::downloading; }
    bool offersInstall() const { return m_updater->session().stage == SelfUpdater::Stage::found; }
    bool offersDownloadPage() const { return m_updater->session().stage == SelfUpdater::Stage::notUpdatable; }
    // Results such as upToDate and failed keep the window open until the session returns to
    // closed.
    bool isOpen() const { return m_updater->session().stage != SelfUpdater::Stage::closed; }

    // Forwards whatever the stage is; offersInstall only tells QML when to show the button.
    Q_INVOKABLE void install() { m_updater->installUpdate(); }
    Q_INVOKABLE void remindLater() { m_updater->remindLater(); }
    Q_INVOKABLE void skip() { m_updater->skipThisVersion(); }
    Q_INVOKABLE void openDownloadPage() { m_updater->openDownloadPage(); }
    Q_INVOKABLE void close() { m_updater->closeWindow(); }

Q_SIGNALS:
    void titleChanged();
    void messageChanged();
    void notesChanged();
    void progressChanged();
    void busyChanged();
    void showProgressChanged();
    void offersInstallChanged();
    void offersDownloadPageChanged();
    void openChanged();

private:
    // Not owned and dereferenced without a check, so it must be non-null and outlive this object.
    SelfUpdater *m_updater;
    // Optional so that the constructor's body can build it in place.
    std::optional<PropertyNotifier> m_notifier;
};
