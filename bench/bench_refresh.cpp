// A refresh of a 50-entry catalogue whose update feeds each answer after 300 ms: the wall time
// against the delay of one feed, and the CPU time the main thread spent.
#include "BenchSupport.h"
#include "store/ToolboxStore.h"
#include "support/FixtureServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char *argv[]) {
    QTemporaryDir root;
    Bench::isolate(root.path());
    QCoreApplication app(argc, argv);
    const int delay = 300;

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
    qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", server.url(u"/lookup"_s).toString().toUtf8());
    qputenv("TOOLBOX_GITHUB_API_URL", server.url().toString().toUtf8());
    Settings().setValue(u"sourceURL"_s, server.url(u"/"_s).toString());

    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
    double cpuBefore = threadCpuSeconds();
    auto wall = Bench::timeIt([&] { QCoro::waitFor(store.refresh()); });
    double cpu = threadCpuSeconds() - cpuBefore;
    // The fixture server shares the main thread here, so its work is counted in as well.
    Bench::report(u"refresh, 50 feeds at 300 ms each (ms)"_s, wall.count() * 1000, u"ms"_s,
                  u"one feed's delay"_s, delay);
    Bench::report(u"  main-thread CPU during that refresh (ms)"_s, cpu * 1000, u"ms"_s, u"one feed's delay"_s,
                  delay);
    return store.appcasts().size() == 50 ? 0 : 1;
}
