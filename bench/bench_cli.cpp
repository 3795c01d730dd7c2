// `list --offline` from start to exit against a minimal Qt Core program that reads the same cache
// files (the four the refresh writes, those it could fill); the median of 15 rounds each.
#include "BenchSupport.h"
#include "BenchTray.h"

#include <QDir>

using namespace Qt::StringLiterals;

int main(int, char *argv[]) {
    QTemporaryDir root;
    QString build = BenchTray::buildFolder(argv[0]);
    QProcessEnvironment env =
        BenchTray::makeProfile(root.path() + u"/profile"_s, build, build + u"/demo/catalog"_s, false);
    Bench::secondsToExit(BenchTray::toolbox(build), {u"list"_s}, env); // fills the cache
    QString cache = root.path() + u"/profile/home/.local/share/de.quenlor.toolbox/"_s;
    QStringList files;
    for (const QString &name : QDir(cache).entryList({u"*.json"_s}, QDir::Files))
        files.append(cache + name);
    if (files.isEmpty())
        Bench::fail(u"no cache files in "_s + cache);

    QList<double> ours, theirs;
    for (int i = 0; i < 15; ++i) {
        ours.append(Bench::secondsToExit(BenchTray::toolbox(build), {u"list"_s, u"--offline"_s}, env) * 1000);
        theirs.append(Bench::secondsToExit(BenchTray::coreReference(build), files, env) * 1000);
    }
    Bench::report(u"list --offline, start to exit"_s, Bench::median(ours), u"ms"_s,
                  u"Qt Core program reading the cache"_s, Bench::median(theirs), u"ratio<=1.5"_s);
    return 0;
}
