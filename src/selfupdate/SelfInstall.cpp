#include "BuildConfig.h"
#include "catalog/NumericCompare.h"
#include "install/Download.h"
#include "install/Installer.h"
#include "install/WorkFolders.h"
#include "platform/Background.h"
#include "platform/Errors.h"
#include "platform/FileLock.h"
#include "platform/FileMoves.h"
#include "platform/PropertyList.h"
#include "selfupdate/SelfUpdateItem.h"
#include "selfupdate/SelfUpdater.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

// Downloads the offered build, checks it exactly as the maker's other apps are checked, puts it
// over the running bundle and starts it. Runs only on the user's click in the update window.
QCoro::Task<> SelfUpdater::installUpdate() {
    if (m_session.stage != Stage::found || !m_session.item || m_busy)
        co_return;
    if (m_options.bundlePath.isEmpty()) {
        setSession({.stage = Stage::notUpdatable});
        co_return;
    }
    QPointer<SelfUpdater> self(this);
    SelfUpdateItem item = *m_session.item;
    m_busy = true;
    setCanCheck(false);
    setSession({.stage = Stage::downloading, .item = item});
    QString workFolder = WorkFolders::newPath();
    std::optional<QString> failure;
    QString placed;
    try {
        QUrl bundle = co_await fetchVerifiedBundle(item, workFolder);
        if (!self)
            co_return;
        QUrl destination = QUrl::fromLocalFile(m_options.bundlePath);
        co_await inBackground(
            [&] { Installer::place(bundle, destination, QUrl::fromLocalFile(workFolder)); });
        placed = m_options.bundlePath;
    } catch (const std::exception &error) {
        failure = userFacingDescription(error);
    }
    FileMoves::removeTree(workFolder);
    if (!self)
        co_return;
    m_workLock.reset();
    m_busy = false;
    setCanCheck(m_started);
    if (failure) {
        setSession({.stage = Stage::failed,
                    .item = item,
                    .errorText = u"Das Update konnte nicht installiert werden. "_s + *failure});
        co_return;
    }
    setSession({});
    if (m_options.relaunch)
        m_options.relaunch(placed);
}

QCoro::Task<QUrl> SelfUpdater::fetchVerifiedBundle(SelfUpdateItem item, QString workFolder) {
    WorkFolders::create(workFolder);
    m_workLock = FileLock::tryLock(workFolder + u"/.lock"_s);
    QString archive = WorkFolders::createPrivateFile(workFolder, u"download.zip"_s);
    QPointer<SelfUpdater> self(this);
    // Named, not a temporary: this compiler destroys temporaries of a co_await expression twice.
    Download::Callbacks callbacks{.progress = [self, item](qint64 received, qint64 total) {
        if (self && total > 0 && self->m_session.stage == Stage::downloading)
            self->setSession(
                {.stage = Stage::downloading, .item = item, .progress = double(received) / double(total)});
    }};
    // The feed already left out such items; checked again here, right before the download.
    if (!SelfUpdateFeed::isUsableArchive(item.archiveURL, m_options.allowPlainArchives))
        throw ToolboxError(u"Updates der Toolbox werden nur über eine sichere Verbindung (https) geladen."_s);
    if (!item.sha256)
        throw ToolboxError(u"Der Update-Feed nennt keine Prüfsumme für dieses Update."_s);
    // The same bounds as an app's download: the announced length (when the feed gives one), 4 GiB,
    // the free space.
    Download::Limits limits{.idleTimeout = m_options.timeout};
    if (item.length)
        limits.expectedAtMost = Download::boundForSize(QString::number(*item.length)).value_or(-1);
    co_await Download::toFile(m_options.network, item.archiveURL, archive, limits, callbacks);
    setSession({.stage = Stage::installing, .item = item});
    QString expected = *item.sha256;
    co_await Installer::verifyChecksum(QUrl::fromLocalFile(archive), expected);
    QUrl unpacked = QUrl::fromLocalFile(workFolder + u"/entpackt"_s);
    co_await Installer::unzip(QUrl::fromLocalFile(archive), unpacked);
    QUrl bundle = Installer::findApp(unpacked);
    QString team = m_options.teamId;
    QString anchors = m_options.trustAnchors;
    co_await inBackground([&] { Installer::verifySignature(bundle, team, anchors); });
    // Signed by the maker is not enough: it must also be the toolbox, not another of its apps,
    // and exactly the build the feed announced, newer than the running one (an older signed build
    // could bring back fixed faults).
    auto info = PropertyList::readTextDictionary(bundle.toLocalFile() + u"/Contents/Info.plist"_s);
    QString runningId = PropertyList::readTextDictionary(m_options.bundlePath + u"/Contents/Info.plist"_s)
                            .value_or(QHash<QString, QString>{})
                            .value(u"CFBundleIdentifier"_s);
    if (runningId.isEmpty())
        runningId = BuildConfig::bundleId();
    QString newId = info ? info->value(u"CFBundleIdentifier"_s) : QString();
    if (newId != runningId)
        throw ToolboxError(u"Das Update enthält nicht die Quenlor Toolbox."_s);
    QString newBuild = info ? info->value(u"CFBundleVersion"_s).trimmed() : QString();
    if (newBuild.isEmpty() || numericCompare(newBuild, m_options.runningBuild) <= 0)
        throw ToolboxError(u"Das Update (Build „"_s + newBuild +
                           u"“) ist nicht neuer als die laufende Version (Build „"_s +
                           m_options.runningBuild + u"“). Ältere Versionen werden nicht installiert."_s);
    if (newBuild != item.build)
        throw ToolboxError(u"Das Update enthält Build „"_s + newBuild +
                           u"“ statt des angekündigten Builds „"_s + item.build + u"“."_s);
    co_return bundle;
}
