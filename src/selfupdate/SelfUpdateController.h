#pragma once

#include "selfupdate/SelfUpdater.h"

// The updater with its standard window behind it: made with a start flag and the two delegates.
// When the flag is off the updater exists but is never started, so it cannot check.
class SelfUpdateController : public QObject {
    Q_OBJECT

public:
    SelfUpdateController(bool startUpdater, SelfUpdaterDelegate *updaterDelegate,
                         SelfUpdateUserDriverDelegate *userDriverDelegate, SelfUpdater::Options options,
                         QObject *parent = nullptr)
        : QObject(parent),
          m_updater(new SelfUpdater(std::move(options), updaterDelegate, userDriverDelegate, this)) {
        if (startUpdater)
            m_updater->start();
    }

    SelfUpdater *updater() const { return m_updater; }
    void checkForUpdates() { m_updater->checkForUpdates(); }

private:
    SelfUpdater *m_updater;
};
