#include "store/ToolboxStore.h"

#include <QPointer>

// Refreshes once at start when the user wants that, then every autoCheckHours hours. Both
// settings are read afresh on every turn; a changed interval applies from the next wait on.
QCoro::Task<> ToolboxStore::startScheduler() {
    QPointer<ToolboxStore> self(this);
    if (m_settings.checkOnLaunch())
        co_await refresh();
    while (self) {
        qint64 hours = std::max<qint64>(m_settings.autoCheckHours(), 1);
        co_await m_clock->sleep(hours * m_options.hour);
        if (!self)
            break;
        if (m_settings.autoCheckHours() > 0)
            co_await refresh();
    }
}
