#include "install/BundleIdentity.h"
#include "install/Installer.h"
#include "install/WorkFolders.h"
#include "platform/Background.h"
#include "platform/Errors.h"
#include "store/PreviousVersions.h"
#include "store/ToolboxStore.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// The kept copy goes back where the installed one is, through the same placement as an update
// (journal, exchange, move back on failure), and the replaced copy becomes the one to restore.
QCoro::Task<> ToolboxStore::rollback(CatalogTool tool) {
    const QString &name = tool.release.name;
    if (m_phases.contains(tool.id))
        co_return;
    auto copy = m_installed.constFind(tool.id);
    auto kept = m_previousVersions.constFind(tool.id);
    if (copy == m_installed.constEnd() || kept == m_previousVersions.constEnd()) {
        show(name + u": Es gibt keine vorherige Version zum Wiederherstellen."_s, true);
        co_return;
    }
    InstalledApp installed = *copy, previous = *kept;
    QString target = installed.url.toLocalFile();
    if (!lockDestination(tool, target))
        co_return;
    setPhase(tool.id, Phase::installing());
    QString workFolder = WorkFolders::newPath();
    QPointer<ToolboxStore> self(this);
    std::exception_ptr failure;
    try {
        WorkFolders::create(workFolder);
        if (auto lock = FileLock::tryLock(workFolder + u"/.lock"_s))
            m_installLocks[tool.id].push_back(std::move(lock));
        // The kept copy lay in the cache folder since the update: it must still be the maker's
        // signed app it was, and the same app as the installed one, before it goes back.
        std::optional<QString> team = requiredTeam(tool);
        QString anchors = m_options.trustAnchors;
        co_await inBackground([&] { Installer::verifySignature(previous.url, team, anchors); });
        BundleIdentity::check(BundleIdentity::read(previous.url.toLocalFile()),
                              {.replaced = installed,
                               .fromGitHub = tool.github.has_value(),
                               .makerIdPrefix = BuildConfig::makerIdPrefix(),
                               .olderBuildAllowed = true});
        co_await quit(tool);
        QString slot = m_settings.keepPreviousVersion() ? PreviousVersions::newSlot(tool.id) : QString();
        QString keepAt = slot.isEmpty() ? QString() : slot + u'/' + QFileInfo(target).fileName();
        try {
            co_await inBackground([&] {
                Installer::place(previous.url, installed.url, QUrl::fromLocalFile(workFolder), keepAt);
            });
        } catch (...) {
            failure = std::current_exception();
        }
        PreviousVersions::commit(tool.id, slot);
        if (failure)
            std::rethrow_exception(failure);
        rescan();
        QString version = previous.version.isEmpty() ? u"die vorherige Version"_s : previous.version;
        show(name + u" wurde auf "_s + version + u" zurückgesetzt."_s, false);
    } catch (const std::exception &error) {
        if (self)
            show(name + u": "_s + userFacingDescription(error), true);
    }
    if (self) {
        rescan();
        finish(tool, workFolder);
    }
}
