#include "platform/ProcessWatcher.h"
#include "platform/SleepWatcher.h"
#include "store/ToolboxStore.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>

// Rescans at once whenever a bundle process starts or quits, the machine wakes or an
// applications folder changes, and in any case once per watcher period.
void ToolboxStore::watchInstalledApps() {
    m_processWatcher = new ProcessWatcher(
        m_closeWatchers > 0 ? m_options.processPollInterval : m_options.idleProcessPollInterval, this);
    connect(m_processWatcher, &ProcessWatcher::launched, this, &ToolboxStore::rescan);
    connect(m_processWatcher, &ProcessWatcher::quit, this, &ToolboxStore::rescan);

    auto *sleep = new SleepWatcher(m_options.useSystemBus, this);
    connect(sleep, &SleepWatcher::woke, this, &ToolboxStore::rescan);

    m_folderWatcher = new QFileSystemWatcher(this);
    connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        armFolderWatcher();
        rescan();
    });
    armFolderWatcher();
    runWatcher();
}

// Each poll wakes the machine: at idle only every ten seconds, which is enough for a list that
// nobody looks at; quickly while the panel shows it or an install waits for an app to quit.
void ToolboxStore::watchProcessesClosely(bool closely) {
    m_closeWatchers = std::max(0, m_closeWatchers + (closely ? 1 : -1));
    if (m_processWatcher)
        m_processWatcher->setInterval(m_closeWatchers > 0 ? m_options.processPollInterval
                                                          : m_options.idleProcessPollInterval);
}

// Watches the applications folders that exist now; called again on every watcher turn, so a
// folder created later is watched from then on.
void ToolboxStore::armFolderWatcher() {
    QStringList watched = m_folderWatcher->directories();
    for (const auto &folder : applicationFolders())
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            m_folderWatcher->addPath(folder);
}

QCoro::Task<> ToolboxStore::runWatcher() {
    QPointer<ToolboxStore> self(this);
    while (self) {
        co_await m_clock->sleep(m_options.watcherPeriod);
        if (!self)
            break;
        armFolderWatcher();
        rescan();
    }
}
