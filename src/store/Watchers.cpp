#include "platform/ProcessWatcher.h"
#include "platform/SleepWatcher.h"
#include "store/ToolboxStore.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>

// Rescans at once whenever a bundle process starts or quits, the machine wakes or an
// applications folder changes, and in any case once per watcher period.
void ToolboxStore::watchInstalledApps() {
    auto *processes = new ProcessWatcher(m_options.processPollInterval, this);
    connect(processes, &ProcessWatcher::launched, this, &ToolboxStore::rescan);
    connect(processes, &ProcessWatcher::quit, this, &ToolboxStore::rescan);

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
