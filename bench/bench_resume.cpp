// Installs a 200 MB app from a loopback server in another process whose connection drops once at
// half the archive, twice: from a server that honours byte ranges (the install resumes from what
// arrived) and from one that does not (the download starts over). Reports the bytes the server
// sent and the time of each install.
#include "BenchSupport.h"
#include "HeavyBundle.h"
#include "ZipWriter.h"
#include "platform/Sha256.h"
#include "store/ToolboxStore.h"
#include "support/FixtureServer.h"
#include "support/StoreProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSocketNotifier>
#include <cstdio>
#include <iostream>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Server mode: serves the archive, dropping the first answer at half; with "ranges" it answers
// range requests. Prints its port, then the bytes sent so far for every line read on stdin.
int serve(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    QByteArray body = file.readAll();
    FixtureServer server;
    server.route(u"/Heavy.zip"_s, FixtureServer::Reply{.body = body,
                                                       .dropAfter = body.size() / 2,
                                                       .drops = 1,
                                                       .headers = {{"ETag", "\"heavy-1\""}},
                                                       .ranges = QByteArray(argv[3]) == "ranges"});
    std::printf("%d\n", server.url().port());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line))
            QCoreApplication::quit();
        std::printf("%lld\n", static_cast<long long>(server.bytesSent(u"/Heavy.zip"_s)));
        std::fflush(stdout);
    });
    return app.exec();
}

struct Run {
    double seconds = 0;
    qint64 bytes = 0;
    bool installed = false;
};

Run install(const QString &archive, const QString &mode, const QString &digest, const QString &anchors) {
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {u"--serve"_s, archive, mode});
    server.waitForReadyRead(30000);
    int port = server.readLine().trimmed().toInt();
    Settings().setValue(u"sourceURL"_s, u"http://127.0.0.1:%1/"_s.arg(port));
    QDir(QString::fromLocal8Bit(qgetenv("TOOLBOX_SYSTEM_APPLICATIONS")) + u"/Heavy.app"_s)
        .removeRecursively();

    Run run;
    {
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false,
                                                 .resumeBackoff = std::chrono::milliseconds(0),
                                                 .trustAnchors = anchors});
        store.start();
        Release release{.name = u"Heavy"_s, .version = u"1.0"_s, .file = u"Heavy.zip"_s, .sha256 = digest};
        CatalogTool tool{u"heavy"_s, release, std::nullopt, std::nullopt};
        StoreProbe::setTools(store, {tool});
        run.seconds = Bench::timeIt([&] { QCoro::waitFor(store.install(tool)); }).count();
        run.installed = store.notice() && !store.notice()->isError;
        if (!run.installed)
            std::fprintf(stderr, "%s\n", store.notice() ? qPrintable(store.notice()->text) : "no notice");
    }
    server.write("bytes\n");
    server.waitForReadyRead(10000);
    run.bytes = server.readLine().trimmed().toLongLong();
    server.kill();
    server.waitForFinished();
    return run;
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc == 4 && QByteArray(argv[1]) == "--serve")
        return serve(argc, argv);

    QTemporaryDir root(QDir::tempPath() + u"/toolbox-bench-XXXXXX"_s);
    Bench::isolate(root.path());
    QCoreApplication app(argc, argv);
    const QString base = root.path();

    // A signed bundle of 200 files of 1 MB, zipped.
    QString anchor = makeHeavyBundle(base, 5);
    QString archive = base + u"/Heavy.zip"_s;
    zipFolder(base + u"/build"_s, archive);
    QString digest = Sha256::hex(Sha256::ofFile(archive));
    const double size = double(QFileInfo(archive).size());

    Run restarted = install(archive, u"plain"_s, digest, anchor);
    Run resumed = install(archive, u"ranges"_s, digest, anchor);
    const double megabyte = 1e6;
    // Counted from the first byte, even a perfect resume sends one archive (a half, then the other)
    // where starting over sends one and a half: two thirds at best, so the first line's goal is
    // that bound with a little room. The second counts only what follows the drop, where resuming
    // sends half.
    Bench::report(u"200 MB install, drop at 50 %: bytes sent (MB)"_s, resumed.bytes / megabyte, u"MB"_s,
                  u"download that starts over"_s, restarted.bytes / megabyte, u"ratio<=0.7"_s);
    Bench::report(u"  bytes sent after the drop (MB)"_s, (resumed.bytes - size / 2) / megabyte, u"MB"_s,
                  u"download that starts over"_s, (restarted.bytes - size / 2) / megabyte, u"ratio<=0.6"_s);
    Bench::report(u"  install time (s)"_s, resumed.seconds, u"s"_s, u"download that starts over"_s,
                  restarted.seconds);
    return resumed.installed && restarted.installed ? 0 : 1;
}
