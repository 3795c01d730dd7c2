#include "install/BundleIdentity.h"
#include "install/Download.h"
#include "install/Installer.h"
#include "install/PartialDownloads.h"
#include "install/WorkFolders.h"
#include "platform/Background.h"
#include "platform/Errors.h"
#include "platform/FileMoves.h"
#include "platform/NetworkErrors.h"
#include "store/PreviousVersions.h"
#include "store/ToolboxStore.h"

#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

QCoro::Task<> ToolboxStore::install(CatalogTool tool) {
    const QString &name = tool.release.name;
    if (m_phases.contains(tool.id))
        co_return;
    if (usesAppStore(tool) || tool.release.file.isEmpty()) {
        if (tool.github)
            m_workspace->openUrl(tool.github->pageURL);
        else if (tool.appStore)
            m_workspace->openUrl(tool.appStore->storeURL());
        co_return;
    }
    if (auto reason = tool.unsupportedReason()) {
        show(name + u": "_s + *reason + u"."_s, true);
        co_return;
    }
    if (tool.appName().isEmpty()) {
        show(name + u": Der Katalog nennt keinen gültigen Namen für die App."_s, true);
        co_return;
    }
    std::optional<InstalledApp> existing;
    if (auto copy = m_installed.constFind(tool.id); copy != m_installed.constEnd())
        existing = *copy;
    QString expected = existing ? existing->url.toLocalFile()
                                : installDirectory().toLocalFile() + u'/' + tool.appName() + u".app"_s;
    if (!lockDestination(tool, expected))
        co_return;
    QString workFolder = WorkFolders::newPath();
    QPointer<ToolboxStore> self(this);
    std::exception_ptr failure;
    try {
        QUrl bundle = co_await fetchVerifiedApp(tool, workFolder);
        BundleIdentity::check(BundleIdentity::read(bundle.toLocalFile()),
                              {.replaced = existing,
                               .fromGitHub = tool.github.has_value(),
                               .makerIdPrefix = BuildConfig::makerIdPrefix()});
        if (existing)
            co_await quit(tool);
        // Exactly the path whose lock this install holds (the bundle carries that name).
        QUrl destination = QUrl::fromLocalFile(expected);
        // The copy an update replaces is kept, so that the update can be undone. Installing the
        // same version again keeps the copy of the other version that was kept before.
        // (A newer build of the same version is an update and keeps the replaced copy.)
        bool sameVersion = existing && existing->version == tool.release.version && !hasUpdate(tool);
        QString slot = existing && !sameVersion && m_settings.keepPreviousVersion()
                           ? PreviousVersions::newSlot(tool.id)
                           : QString();
        QString keepAt =
            slot.isEmpty() ? QString() : slot + u'/' + QFileInfo(destination.toLocalFile()).fileName();
        // Placement may copy a whole bundle across filesystems: not on the main thread.
        try {
            co_await inBackground(
                [&] { Installer::place(bundle, destination, QUrl::fromLocalFile(workFolder), keepAt); });
        } catch (...) {
            failure = std::current_exception();
        }
        PreviousVersions::commit(tool.id, slot);
        if (failure)
            std::rethrow_exception(failure);
        rescan();
        show(existing ? name + u" wurde auf "_s + tool.release.version + u" aktualisiert."_s
                      : name + u" "_s + tool.release.version + u" wurde installiert."_s,
             false);
    } catch (const std::exception &error) {
        if (self)
            report(error, tool);
    }
    if (self)
        finish(tool, workFolder);
}

bool ToolboxStore::lockDestination(const CatalogTool &tool, const QString &destination) {
    // Another toolbox process (the tray and the command line, say) must not install into the
    // same place at the same time.
    auto lock = FileLock::tryLock(WorkFolders::destinationLockPath(destination));
    if (!lock) {
        const QString &name = tool.release.name;
        show(name + u": "_s + name +
                 u" wird gerade von einem anderen Toolbox-Fenster oder -Befehl installiert."_s,
             true);
        return false;
    }
    m_installLocks[tool.id].push_back(std::move(lock));
    return true;
}

void ToolboxStore::cancel(const CatalogTool &tool) {
    if (auto abort = m_downloads.value(tool.id)) {
        m_cancelled.insert(tool.id);
        abort();
    }
}

QCoro::Task<QUrl> ToolboxStore::fetchVerifiedApp(CatalogTool tool, QString workFolder) {
    auto url = tool.downloadURL(sourceBase());
    if (!url)
        throw ToolboxError(u"Ungültige Download-Quelle."_s);
    setPhase(tool.id, Phase::downloading(0));
    WorkFolders::create(workFolder);
    // Held while the install runs, so that a later start does not take the folder for stale.
    if (auto lock = FileLock::tryLock(workFolder + u"/.lock"_s))
        m_installLocks[tool.id].push_back(std::move(lock));
    // The archive is downloaded into the cache folder, where an interrupted download stays for
    // the next attempt to continue. Once the download has ended in any other way, it goes.
    QString archive = PartialDownloads::pathFor(tool);
    bool keepPartial = false;
    std::exception_ptr failure;
    try {
        auto bound = tool.release.size ? Download::boundForSize(*tool.release.size) : std::nullopt;
        co_await download(*url, archive, tool.id, bound.value_or(-1));
        setPhase(tool.id, Phase::verifying());
        co_await Installer::verifyChecksum(QUrl::fromLocalFile(archive), tool.release.sha256);
    } catch (const DownloadInterrupted &) {
        keepPartial = true;
        failure = std::current_exception();
    } catch (const DownloadCancelled &) {
        keepPartial = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!keepPartial)
            Download::discard(archive);
        std::rethrow_exception(failure);
    }
    // The checked archive moves into the private work folder and is unpacked from there; where
    // that lies on another filesystem, it is unpacked in place and removed afterwards.
    QString checked = workFolder + u"/download.zip"_s;
    bool moved = QFile::rename(archive, checked);
    QFile::remove(Download::validatorPath(archive));
    if (moved)
        QFile::setPermissions(checked, QFile::ReadOwner | QFile::WriteOwner);
    else
        checked = archive;
    QUrl unpacked = QUrl::fromLocalFile(workFolder + u"/entpackt"_s);
    // A cancel reaches the unpacking too: it stops at the next entry.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_downloads.insert(tool.id, [stop] { *stop = true; });
    try {
        co_await Installer::unzip(QUrl::fromLocalFile(checked), unpacked, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    m_downloads.remove(tool.id);
    m_cancelled.remove(tool.id);
    if (!moved)
        Download::discard(archive);
    if (failure)
        std::rethrow_exception(failure);
    QUrl bundle = Installer::findApp(unpacked);
    // The archive does not choose where its bundle goes: it must carry the bundle under the name by
    // which the entry's installed copy is found, and the bundle is placed at exactly that name.
    QString found = QFileInfo(bundle.toLocalFile()).fileName();
    if (found != tool.appName() + u".app"_s)
        throw ToolboxError(u"Das Archiv enthält „"_s + found + u"“ statt „"_s + tool.appName() +
                           u".app“. Die App wurde nicht installiert."_s);
    std::optional<QString> team = requiredTeam(tool);
    QString anchors = m_options.trustAnchors;
    co_await inBackground([&] { Installer::verifySignature(bundle, team, anchors); });
    setPhase(tool.id, Phase::installing());
    co_return bundle;
}

// Downloads with progress; a dropped, stalled or crawling connection is resumed from what has
// arrived, a few times with a growing pause, before the failure counts.
QCoro::Task<> ToolboxStore::download(QUrl source, QString destination, QString id, qint64 expectedAtMost) {
    m_cancelled.remove(id);
    QPointer<ToolboxStore> self(this);
    Download::Callbacks callbacks{
        .progress =
            [self, id](qint64 received, qint64 total) {
                if (!self)
                    return;
                self->m_transferred.insert(id, {received, total});
                // Progress moves the phase only while the entry is still downloading.
                auto phase = self->m_phases.constFind(id);
                if (total > 0 && phase != self->m_phases.constEnd() &&
                    phase->kind == Phase::Kind::downloading)
                    self->setPhase(id, Phase::downloading(double(received) / double(total)));
            },
        .started =
            [self, id](std::function<void()> abort) {
                if (self)
                    self->m_downloads.insert(id, std::move(abort));
            },
        .wasCancelled = [self, id] { return self && self->m_cancelled.remove(id); },
    };
    std::exception_ptr failure;
    for (int attempt = 0;; ++attempt) {
        failure = nullptr;
        bool resumable = false;
        try {
            Download::Limits limits = m_options.downloadLimits;
            limits.expectedAtMost = expectedAtMost;
            co_await Download::toFile(m_network, source, destination, limits, callbacks);
        } catch (const DownloadInterrupted &interrupted) {
            failure = std::current_exception();
            resumable = interrupted.retryNow;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !resumable || attempt >= m_options.downloadResumes || !self)
            break;
        // The pause before the next attempt ends early when the user cancels.
        QTimer pause;
        pause.setSingleShot(true);
        m_downloads.insert(id, [guarded = QPointer<QTimer>(&pause)] {
            if (guarded)
                guarded->start(0);
        });
        pause.start(m_options.resumeBackoff * (1 << attempt));
        co_await qCoro(&pause, &QTimer::timeout);
        if (!self)
            break;
        if (m_cancelled.remove(id)) {
            failure = std::make_exception_ptr(DownloadCancelled());
            break;
        }
    }
    if (self)
        m_downloads.remove(id);
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<QString> ToolboxStore::requiredTeam(const CatalogTool &tool) {
    // GitHub-hosted apps need an intact signature only; everything else the maker's team.
    if (tool.github)
        return std::nullopt;
    return BuildConfig::teamId();
}

void ToolboxStore::finish(const CatalogTool &tool, const QString &workFolder) {
    FileMoves::removeTree(workFolder);
    PhaseMap phases = m_phases;
    phases.remove(tool.id);
    setPhases(phases);
    m_downloads.remove(tool.id);
    m_cancelled.remove(tool.id);
    m_transferred.remove(tool.id);
    m_installLocks.erase(tool.id);
}

void ToolboxStore::report(const std::exception &error, const CatalogTool &tool) {
    if (dynamic_cast<const DownloadCancelled *>(&error)) {
        show(u"Download von "_s + tool.release.name + u" abgebrochen."_s, false);
        return;
    }
    show(tool.release.name + u": "_s + userFacingDescription(error), true);
}
