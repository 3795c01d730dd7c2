// `make run` on an up-to-date build, from the command to the tray's first drawn panel, against
// starting the built binary directly in the same profile; the median of five rounds each. The
// build's own CMake flags (build/.cmake-flags) are passed on, so that nothing is configured anew.
#include "BenchSupport.h"
#include "BenchTray.h"

#include <QFile>

using namespace Qt::StringLiterals;

int main(int, char *argv[]) {
    QTemporaryDir root;
    QString build = BenchTray::buildFolder(argv[0]);
    QString profile = root.path() + u"/demo-profile"_s;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"DEMO_PROFILE"_s, profile);
    env.insert(u"TOOLBOX_BENCH_PANEL"_s, u"quit-after-first-frame"_s);
    QStringList make{u"-s"_s, u"-C"_s, QStringLiteral(TOOLBOX_SOURCE_DIR), u"run"_s, u"BUILD="_s + build};
    QFile flags(build + u"/.cmake-flags"_s);
    if (flags.open(QIODevice::ReadOnly))
        make.append(u"CMAKE_FLAGS="_s + QString::fromUtf8(flags.readAll()).trimmed());
    // The first call may configure once and seeds the profile and its caches.
    Bench::secondsToExit(u"make"_s, make, env);

    // The same start as scripts/run-demo's last step, directly.
    QProcessEnvironment direct = Bench::profile(profile);
    direct.insert(u"TOOLBOX_BENCH_PANEL"_s, u"quit-after-first-frame"_s);

    QList<double> ours, theirs;
    for (int i = 0; i < 5; ++i) {
        ours.append(Bench::secondsToExit(u"make"_s, make, env) * 1000);
        theirs.append(Bench::secondsToExit(BenchTray::toolbox(build), {u"--panel"_s}, direct) * 1000);
    }
    Bench::report(u"make run on an up-to-date build, to the first frame"_s, Bench::median(ours), u"ms"_s,
                  u"the built binary started directly"_s, Bench::median(theirs), u"ratio<=1.5"_s);
    return 0;
}
