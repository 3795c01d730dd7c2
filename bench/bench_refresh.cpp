// A refresh of a 50-entry catalogue whose update feeds each answer after 300 ms: the wall time
// against the delay of one feed, and the CPU time the toolbox's main thread spent. The fixture
// server runs in a process of its own, so that its work is not counted.
#include "BenchSupport.h"
#include "store/ToolboxStore.h"
#include "support/FixtureServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

constexpr int delay = 300;

// Serves the catalogue and its slow update feeds on loopback and prints the port.
int serve(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    FixtureServer server;
    QJsonObject apps;
    for (int i = 0; i < 50; ++i) {
        QString id = u"app%1"_s.arg(i);
        apps.insert(id, QJsonObject{{u"name"_s, id},
                                    {u"version"_s, u"1.0"_s},
                                    {u"file"_s, QString(id + u".zip"_s)},
                                    {u"sha256"_s, u"aa"_s}});
        QByteArray feed =
            "<rss><channel><item><qtb:version>" + QByteArray::number(100 + i) +
            "</qtb:version><description>&lt;p&gt;Neu&lt;/p&gt;</description></item></channel></rss>";
        server.route(u"/appcast/"_s + id + u".xml"_s, FixtureServer::Reply{.body = feed, .delayMs = delay});
    }
    server.route(u"/data/releases.json"_s, QJsonDocument(QJsonObject{{u"apps"_s, apps}}).toJson());
    std::printf("%d\n", server.url().port());
    std::fflush(stdout);
    return app.exec();
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc == 2 && QByteArray(argv[1]) == "--serve")
        return serve(argc, argv);
    QTemporaryDir root;
    Bench::isolate(root.path());
    QCoreApplication app(argc, argv);
    QProcess server;
    server.start(QCoreApplication::applicationFilePath(), {u"--serve"_s});
    if (!server.waitForReadyRead(10000))
        Bench::fail(u"the fixture server did not start"_s);
    QString base = u"http://127.0.0.1:%1"_s.arg(server.readLine().trimmed().toInt());
    qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", (base + u"/lookup"_s).toUtf8());
    qputenv("TOOLBOX_GITHUB_API_URL", base.toUtf8());
    Settings().setValue(u"sourceURL"_s, QString(base + u'/'));

    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});

    store.start();
    double cpuBefore = threadCpuSeconds();
    auto wall = Bench::timeIt([&] { QCoro::waitFor(store.refresh()); });
    double cpu = threadCpuSeconds() - cpuBefore;
    server.kill();
    server.waitForFinished();
    if (store.appcasts().size() != 50 || store.loadError())
        Bench::fail(u"the refresh failed: %1 update feeds read, %2"_s.arg(store.appcasts().size())
                        .arg(store.loadError().value_or(u"no load error"_s)));
    Bench::report(u"refresh, 50 feeds at 300 ms each"_s, wall.count() * 1000, u"ms"_s, u"one feed's delay"_s,
                  delay);
    Bench::report(u"  toolbox main-thread CPU during that refresh"_s, cpu * 1000, u"ms"_s,
                  u"one feed's delay"_s, delay);
    return 0;
}
