// An update that fetches only what changed, against a full download of the same archive: a
// 200 MB app of 5,000 files whose new build changes 1 % of them (packed by the same packer),
// served with byte ranges by the fixture server in another process at 100 Mbit/s on loopback.
// Reports the bytes the server sent and the time to a complete archive whose SHA-256 matches,
// for 1 % changed and for every file changed, and the CPU time that matching and assembling take.
// The same again from nginx where it is installed (limit_rate: 100 Mbit/s for each request; the
// delta's requests run one after another, so it never gets more than that either), also with
// max_ranges 1 (one range per request). Also: a server that answers no ranges (the delta must
// cost no more than the whole download), and a delta interrupted halfway and resumed.
#include "BenchSupport.h"
#include "ZipWriter.h"
#include "install/DeltaDownload.h"
#include "install/Download.h"
#include "install/InstallJob.h"
#include "install/ZipDirectory.h"
#include "platform/Sha256.h"
#include "support/FixtureServer.h"
#include "support/LocalNginx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int fileCount = 5000;
constexpr qint64 fileBytes = 40000;
constexpr qint64 bytesPerSecond = 100'000'000 / 8;

// Server mode: serves the archives of a folder with ranges at the limited rate. Prints its port,
// then for every path read on stdin the body bytes sent for it so far.
int serve(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    FixtureServer server;
    server.setRate(bytesPerSecond);
    for (const QString &name : {u"new.zip"_s, u"all.zip"_s}) {
        QFile file(QString::fromLocal8Bit(argv[2]) + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        QByteArray body = file.readAll();
        server.route(u'/' + name, FixtureServer::Reply{.body = body,
                                                       .headers = {{"ETag", '"' + name.toUtf8() + '"'}},
                                                       .ranges = true});
        // The same archive from a server that answers no ranges.
        server.route(u"/plain/"_s + name, FixtureServer::Reply{.body = body, .ranges = false});
    }
    std::printf("%d\n", server.url().port());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line))
            QCoreApplication::quit();
        std::printf("%lld\n", static_cast<long long>(server.bytesSent(QString::fromStdString(line))));
        std::fflush(stdout);
    });
    return app.exec();
}

// The app's files: random bytes (they do not compress), one seed per file and build.
void writeApp(const QString &archive, const QList<int> &changed, quint32 build) {
    QList<ZipEntry> entries;
    entries.reserve(fileCount + 51);
    entries.append(ZipEntry{ZipEntry::Type::folder, u"Big.app"_s, {}, {}, 0755});
    for (int i = 0; i < fileCount; ++i) {
        if (i % 100 == 0)
            entries.append(ZipEntry{
                ZipEntry::Type::folder, u"Big.app/Contents/Resources/part%1"_s.arg(i / 100), {}, {}, 0755});
        QByteArray data(fileBytes, Qt::Uninitialized);
        QRandomGenerator random(quint32(i) * 2654435761u + (changed.contains(i) ? build : 0));
        random.fillRange(reinterpret_cast<quint32 *>(data.data()), data.size() / 4);
        entries.append(ZipEntry{ZipEntry::Type::file,
                                u"Big.app/Contents/Resources/part%1/file%2.bin"_s.arg(i / 100).arg(i),
                                data,
                                {},
                                0644});
    }
    writeZip(archive, entries);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Run {
    double seconds = 0;
    double cpu = 0; // of the transfer and assembly, without the digest
    qint64 bytes = 0;
    int requests = 0; // of a delta
};

QCoro::Task<QString> failureOf(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return QString();
}

class Client {
public:
    // `sent` tells the body bytes the server sent for a path so far.
    Client(int port, std::function<qint64(const QString &)> sent) : port(port), sent(std::move(sent)) {}

    // One download, full or delta (the install's one path: the whole archive where a delta does not
    // pay), to a verified archive. With `interruptAt`, the delta is cancelled once that share of it
    // has come, and a second attempt continues it.
    Run fetch(const QString &name, const QString &kept, const QString &destination, const QByteArray &digest,
              double interruptAt = -1) {
        QUrl url(u"http://127.0.0.1:%1/%2"_s.arg(port).arg(name));
        qint64 before = sent(u'/' + name);
        Run run;
        double cpu = 0;
        run.seconds =
            Bench::timeIt([&] {
                double start = cpuSeconds();
                Download::discard(destination);
                QString failure;
                for (int attempt = 0; attempt < 2; ++attempt) {
                    InstallJob job(u"big"_s, InstallJob::Options{.network = &network});
                    if (interruptAt >= 0 && attempt == 0)
                        QObject::connect(&job, &InstallJob::transferredChanged, &job, [&job, interruptAt] {
                            auto [received, total] = job.transferred();
                            if (total > 0 && double(received) >= interruptAt * double(total))
                                job.cancel();
                        });
                    failure = QCoro::waitFor(failureOf(job.download(url, destination, -1, kept)));
                    if (job.delta())
                        run.requests += job.delta()->requests;
                    if (failure != u"cancelled"_s)
                        break;
                }
                cpu = cpuSeconds() - start;
                if (!failure.isEmpty())
                    Bench::fail(name + u": "_s + failure);
                // Verified as the install does it, over the whole archive.
                if (Sha256::ofFile(destination) != digest)
                    Bench::fail(name + u": the assembled archive has another digest"_s);
            }).count();
        run.cpu = cpu;
        run.bytes = sent(u'/' + name) - before;
        return run;
    }

private:
    int port;
    std::function<qint64(const QString &)> sent;
    NetworkPool network;
};

// The four downloads of one server: full and delta, for 1 % changed and for all changed.
struct Runs {
    Run full, delta, fullAll, deltaAll, interrupted;
};

Runs measure(Client &client, const QString &base, const QByteArray &newDigest, const QByteArray &allDigest) {
    const QString kept = base + u"/kept.zip"_s;
    Runs runs;
    runs.full = client.fetch(u"new.zip"_s, {}, base + u"/full.zip"_s, newDigest);
    runs.delta = client.fetch(u"new.zip"_s, kept, base + u"/delta.zip"_s, newDigest);
    runs.fullAll = client.fetch(u"all.zip"_s, {}, base + u"/full-all.zip"_s, allDigest);
    runs.deltaAll = client.fetch(u"all.zip"_s, kept, base + u"/delta-all.zip"_s, allDigest);
    runs.interrupted = client.fetch(u"new.zip"_s, kept, base + u"/delta.zip"_s, newDigest, 0.5);
    for (const QString &name : {u"full.zip"_s, u"delta.zip"_s, u"full-all.zip"_s, u"delta-all.zip"_s})
        QFile::remove(base + u'/' + name);
    std::fprintf(stderr, "delta requests: %d with 1 %% changed, %d with all changed\n", runs.delta.requests,
                 runs.deltaAll.requests);
    return runs;
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc == 3 && QByteArray(argv[1]) == "--serve")
        return serve(argc, argv);

    QTemporaryDir root(QDir::tempPath() + u"/toolbox-bench-XXXXXX"_s);
    Bench::isolate(root.path());
    QCoreApplication app(argc, argv);
    const QString base = root.path();

    // The installed build, the next one with 1 % of its files changed, and one with all changed.
    QList<int> onePercent;
    for (int i = 0; i < fileCount; i += 100)
        onePercent.append(i + (i / 100) % 97);
    QList<int> every;
    for (int i = 0; i < fileCount; ++i)
        every.append(i);
    writeApp(base + u"/kept.zip"_s, {}, 0);
    writeApp(base + u"/new.zip"_s, onePercent, 1);
    writeApp(base + u"/all.zip"_s, every, 2);
    const QByteArray newDigest = Sha256::ofFile(base + u"/new.zip"_s);
    const QByteArray allDigest = Sha256::ofFile(base + u"/all.zip"_s);

    // Matching alone: both directories read and the plan made, on this thread.
    double matchStart = threadCpuSeconds();
    ZipDirectory::Directory kept = ZipDirectory::readFile(base + u"/kept.zip"_s);
    ZipDirectory::Directory fresh = ZipDirectory::readFile(base + u"/new.zip"_s);
    Delta::Plan plan = Delta::plan(fresh, kept, fresh.location.offset);
    double matchSeconds = threadCpuSeconds() - matchStart;
    if (plan.copied.size() < fileCount * 95 / 100)
        Bench::fail(u"the plan copies only %1 entries"_s.arg(plan.copied.size()));

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {u"--serve"_s, base});
    if (!server.waitForReadyRead(120000))
        Bench::fail(u"the server did not start"_s);
    int port = server.readLine().trimmed().toInt();
    Client client(port, [&server](const QString &path) {
        server.write(path.toUtf8() + '\n');
        server.waitForReadyRead(10000);
        return server.readLine().trimmed().toLongLong();
    });
    Runs fixture = measure(client, base, newDigest, allDigest);
    Run plainFull = client.fetch(u"plain/new.zip"_s, {}, base + u"/full.zip"_s, newDigest);
    Run plainDelta =
        client.fetch(u"plain/new.zip"_s, base + u"/kept.zip"_s, base + u"/delta.zip"_s, newDigest);
    server.closeWriteChannel();
    server.waitForFinished(10000);

    const double megabyte = 1e6;
    const Run &full = fixture.full, &delta = fixture.delta, &fullAll = fixture.fullAll,
              &deltaAll = fixture.deltaAll;
    Bench::report(u"update, 1 % of 5,000 files changed: bytes sent (MB)"_s, delta.bytes / megabyte, u"MB"_s,
                  u"full download of the archive"_s, full.bytes / megabyte, u"ratio<=0.03"_s);
    Bench::report(u"  time to a verified archive at 100 Mbit/s (s)"_s, delta.seconds, u"s"_s,
                  u"full download of the archive"_s, full.seconds, u"ratio<=0.15"_s);
    Bench::report(u"  CPU of the delta without the digest (s)"_s, delta.cpu, u"s"_s,
                  u"full download of the archive"_s, full.cpu);
    Bench::report(u"  matching 5,000 entries, both directories read (ms)"_s, matchSeconds * 1000, u"ms"_s,
                  u"–"_s, 0);
    Bench::report(u"update, all files changed: bytes sent (MB)"_s, deltaAll.bytes / megabyte, u"MB"_s,
                  u"full download of the archive"_s, fullAll.bytes / megabyte, u"ratio<=1.02"_s);
    Bench::report(u"  all changed: time to a verified archive (s)"_s, deltaAll.seconds, u"s"_s,
                  u"full download of the archive"_s, fullAll.seconds, u"ratio<=1.1"_s);
    Bench::report(u"interrupted at 50 % and resumed: bytes sent (MB)"_s, fixture.interrupted.bytes / megabyte,
                  u"MB"_s, u"the same delta uninterrupted"_s, delta.bytes / megabyte, u"ratio<=1.05"_s);
    Bench::report(u"server without ranges, update: bytes sent (MB)"_s, plainDelta.bytes / megabyte, u"MB"_s,
                  u"full download from it"_s, plainFull.bytes / megabyte, u"ratio<=1.02"_s);
    Bench::report(u"  without ranges: time to a verified archive (s)"_s, plainDelta.seconds, u"s"_s,
                  u"full download from it"_s, plainFull.seconds, u"ratio<=1.05"_s);

    // The same from a web server as the maker runs one: its own multipart answers, ETags and
    // If-Range handling.
    if (LocalNginx::program().isEmpty()) {
        std::fprintf(stderr, "nginx is missing: no figures from nginx\n");
        return 0;
    }
    LocalNginx nginx(base + u"/nginx"_s);
    if (!nginx.start({{base, u"archives"_s, u"limit_rate %1;"_s.arg(bytesPerSecond)},
                      {base, u"single"_s, u"limit_rate %1; max_ranges 1;"_s.arg(bytesPerSecond)}}))
        Bench::fail(nginx.error());
    Client fromNginx(nginx.port(0), [&nginx](const QString &path) { return nginx.bodyBytesSent(0, path); });
    Runs web = measure(fromNginx, base, newDigest, allDigest);
    Bench::report(u"nginx, 1 % of 5,000 files changed: bytes sent (MB)"_s, web.delta.bytes / megabyte,
                  u"MB"_s, u"full download from nginx"_s, web.full.bytes / megabyte, u"ratio<=0.03"_s);
    Bench::report(u"  nginx: time to a verified archive at 100 Mbit/s (s)"_s, web.delta.seconds, u"s"_s,
                  u"full download from nginx"_s, web.full.seconds, u"ratio<=0.15"_s);
    Bench::report(u"  nginx: CPU of the delta without the digest (s)"_s, web.delta.cpu, u"s"_s,
                  u"full download from nginx"_s, web.full.cpu);
    Bench::report(u"nginx, all files changed: bytes sent (MB)"_s, web.deltaAll.bytes / megabyte, u"MB"_s,
                  u"full download from nginx"_s, web.fullAll.bytes / megabyte, u"ratio<=1.02"_s);
    Bench::report(u"  nginx, all changed: time to a verified archive (s)"_s, web.deltaAll.seconds, u"s"_s,
                  u"full download from nginx"_s, web.fullAll.seconds, u"ratio<=1.1"_s);
    Bench::report(u"  nginx: interrupted at 50 % and resumed: bytes sent (MB)"_s,
                  web.interrupted.bytes / megabyte, u"MB"_s, u"the same delta uninterrupted"_s,
                  web.delta.bytes / megabyte, u"ratio<=1.05"_s);

    // nginx with max_ranges 1: several ranges in one request get the whole file.
    Client fromSingle(nginx.port(1), [&nginx](const QString &path) { return nginx.bodyBytesSent(1, path); });
    Runs single = measure(fromSingle, base, newDigest, allDigest);
    Bench::report(u"nginx max_ranges 1, 1 % changed: bytes sent (MB)"_s, single.delta.bytes / megabyte,
                  u"MB"_s, u"full download from nginx"_s, single.full.bytes / megabyte, u"ratio<=0.10"_s);
    Bench::report(u"  max_ranges 1: time to a verified archive at 100 Mbit/s (s)"_s, single.delta.seconds,
                  u"s"_s, u"full download from nginx"_s, single.full.seconds, u"ratio<=0.15"_s);
    Bench::report(u"nginx max_ranges 1, all changed: bytes sent (MB)"_s, single.deltaAll.bytes / megabyte,
                  u"MB"_s, u"full download from nginx"_s, single.fullAll.bytes / megabyte, u"ratio<=1.05"_s);
    Bench::report(u"  max_ranges 1: interrupted at 50 % and resumed: bytes sent (MB)"_s,
                  single.interrupted.bytes / megabyte, u"MB"_s, u"the same delta uninterrupted"_s,
                  single.delta.bytes / megabyte, u"ratio<=1.05"_s);
    return 0;
}
