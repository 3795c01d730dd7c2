#pragma once

#include "selfupdate/SelfUpdater.h"

// The texts and buttons of the toolbox's update window, decided from the updater's session.
class UpdateWindowController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY changed)
    Q_PROPERTY(bool offersInstall READ offersInstall NOTIFY changed)
    Q_PROPERTY(bool offersDownloadPage READ offersDownloadPage NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)

public:
    explicit UpdateWindowController(SelfUpdater *updater, QObject *parent = nullptr);

    QString title() const;
    QString message() const;
    QString notes() const;
    double progress() const { return m_updater->session().progress; }
    bool busy() const;
    bool showProgress() const { return m_updater->session().stage == SelfUpdater::Stage::downloading; }
    bool offersInstall() const { return m_updater->session().stage == SelfUpdater::Stage::found; }
    bool offersDownloadPage() const { return m_updater->session().stage == SelfUpdater::Stage::notUpdatable; }
    bool isOpen() const { return m_updater->session().stage != SelfUpdater::Stage::closed; }

    Q_INVOKABLE void install() { m_updater->installUpdate(); }
    Q_INVOKABLE void remindLater() { m_updater->remindLater(); }
    Q_INVOKABLE void skip() { m_updater->skipThisVersion(); }
    Q_INVOKABLE void openDownloadPage() { m_updater->openDownloadPage(); }
    Q_INVOKABLE void close() { m_updater->closeWindow(); }

Q_SIGNALS:
    void changed();

private:
    SelfUpdater *m_updater;
};
