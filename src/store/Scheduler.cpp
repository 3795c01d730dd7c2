#include "store/Schedule.h"
#include "store/ToolboxStore.h"

#include <QPointer>

// Refreshes once at start when the user wants that, then every autoCheckHours hours, each wait
// spread a little (see Schedule). Both settings are read afresh on every turn; a changed interval
// applies from the next wait on.
QCoro::Task<> ToolboxStore::startScheduler() {
    QPointer<ToolboxStore> self(this);
    if (m_settings.checkOnLaunch()) {
        if (m_options.launchRefreshDelay > ContinuousClock::Duration::zero()) {
            co_await m_clock->sleep(m_options.launchRefreshDelay);
            if (!self)
                co_return;
        }
        co_await refresh();
    }
    while (self) {
        auto wait = Schedule::nextWait(m_settings.autoCheckHours(), m_options.hour, m_options.scheduleSpread,
                                       *QRandomGenerator::global());
        co_await m_clock->sleep(wait);
        if (!self)
            break;
        if (m_settings.autoCheckHours() > 0)
            co_await refresh();
    }
}
