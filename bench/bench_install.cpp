// Installs a 200 MB app end to end from a loopback server in another process, against a shell
// pipeline that does the same work with public tools on the same archive in the same run:
// curl -o, the archive's digest with `openssl dgst -sha256`, bsdtar -x, the signature check
// (`openssl dgst -sha256` over every file on all cores, `openssl cms -verify`) and mv. Reports
// the main thread's longest stall during our install too, and how often the tray icon was drawn
// while the install ran (it should be drawn only when what it shows changes).
#include "BenchSupport.h"
#include "HeavyBundle.h"
#include "ZipWriter.h"
#include "platform/Sha256.h"
#include "store/ToolboxStore.h"
#include "support/FixtureServer.h"
#include "support/StoreProbe.h"
#include "ui/PanelController.h"
#include "ui/TrayPicture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    // Server mode: serve a folder on loopback and print the port.
    if (argc == 3 && QByteArray(argv[1]) == "--serve") {
        QCoreApplication app(argc, argv);
        FixtureServer server;
        server.serveFolder(QString::fromLocal8Bit(argv[2]));
        std::printf("%d\n", server.url().port());
        std::fflush(stdout);
        return app.exec();
    }

    QTemporaryDir root(QDir::tempPath() + u"/toolbox-bench-XXXXXX"_s);
    Bench::isolate(root.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString base = root.path();

    // A signed bundle of 200 files of 1 MB, zipped into the served folder.
    QString anchor = makeHeavyBundle(base, 3);
    QDir().mkpath(base + u"/served"_s);
    zipFolder(base + u"/build"_s, base + u"/served/Heavy.zip"_s);
    QString digest = Sha256::hex(Sha256::ofFile(base + u"/served/Heavy.zip"_s));

    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {u"--serve"_s, base + u"/served"_s});
    server.waitForReadyRead(10000);
    int port = server.readLine().trimmed().toInt();
    QString url = u"http://127.0.0.1:%1/Heavy.zip"_s.arg(port);

    Settings().setValue(u"sourceURL"_s, u"http://127.0.0.1:%1/"_s.arg(port));
    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false, .trustAnchors = anchor});
    store.start();
    Release release{.name = u"Heavy"_s, .version = u"1.0"_s, .file = u"Heavy.zip"_s, .sha256 = digest};
    CatalogTool tool{u"heavy"_s, release, std::nullopt, std::nullopt};
    StoreProbe::setTools(store, {tool});
    // The tray icon as the tray application draws it from the store's state.
    PanelController panel(&store, nullptr);
    QSystemTrayIcon tray;
    TrayPicture trayPicture(&tray, &panel);
    int rendersBefore = trayPicture.renders();
    // How often what the icon shows really changed, looked at on every change of the store.
    int shownChanges = 0;
    PanelPresenter::TrayState shown = panel.trayState();
    auto look = [&] {
        if (PanelPresenter::TrayState now = panel.trayState(); now != shown) {
            shown = now;
            ++shownChanges;
        }
    };
    for (auto signal : {&ToolboxStore::phasesChanged, &ToolboxStore::installedChanged,
                        &ToolboxStore::toolsChanged, &ToolboxStore::noticeChanged})
        QObject::connect(&store, signal, look);

    // A 5 ms heartbeat on the main thread; the longest gap between beats is the longest stall.
    QElapsedTimer beat;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, beat.restart() - 5); });
    beat.start();
    heartbeat.start(5);
    auto ours = Bench::timeIt([&] { QCoro::waitFor(store.install(tool)); });
    heartbeat.stop();
    int renders = trayPicture.renders() - rendersBefore;
    if (!store.notice() || store.notice()->isError)
        Bench::fail(u"our install failed: "_s + (store.notice() ? store.notice()->text : u"no notice"_s));

    QString pipelineDir = base + u"/pipeline"_s;
    QDir().mkpath(pipelineDir + u"/x"_s);
    QDir().mkpath(pipelineDir + u"/dest"_s);
    auto theirs = Bench::timeCommand(
        u"cd '%1' && curl -sf -o a.zip '%2' && test \"$(openssl dgst -sha256 -r a.zip | cut -d' ' -f1)\" = "
        u"'%3' "
        u"&& bsdtar -xf a.zip -C x && c=x/Heavy.app/Contents && find $c -type f ! -path '*/_CodeSignature/*' "
        u"-print0 | xargs -0 -n 500 -P %4 openssl dgst -sha256 > /dev/null && openssl cms -verify -binary "
        u"-inform DER -in $c/_CodeSignature/CodeSignature -content $c/_CodeSignature/CodeResources "
        u"-CAfile '%5' -purpose any -out /dev/null 2> /dev/null && mv x/Heavy.app dest/"_s
            .arg(pipelineDir, url, digest)
            .arg(QThread::idealThreadCount())
            .arg(anchor));
    server.kill();
    server.waitForFinished();

    Bench::report(u"install 200 MB end to end"_s, ours.count(), u"s"_s,
                  u"curl + openssl dgst + bsdtar + openssl cms + mv"_s, theirs.count(), u"ratio<=1"_s);
    Bench::report(u"  longest main-thread stall"_s, double(longestStall), u"ms"_s, u"goal"_s, 16,
                  u"ratio<=1"_s);
    Bench::report(u"  tray icon drawn during the install"_s, double(renders), u"times"_s,
                  u"changes of what it shows"_s, double(shownChanges), u"value<=%1"_s.arg(shownChanges));
    return 0;
}
