// The tray's start on the demo catalogue, to its first drawn panel: warm (catalogue and QML
// caches filled by an earlier start) against an empty Qt Quick window, with the breakdown of
// where the milliseconds go; the first start in a new profile against the warm start; and the
// warm start with a 1,000-entry catalogue against the demo's; and the start to the tray icon
// shown against a Qt Widgets program that shows one. Every figure is the median of its
// rounds, ours and the baseline's taken in turn, from the start of the process to its first frame.
#include "BenchSupport.h"
#include "BenchTray.h"

#include <QMap>

using namespace Qt::StringLiterals;

namespace {
constexpr int rounds = 7;
using Marks = QList<std::pair<QString, double>>;

// Milliseconds from the start of the process to the mark `until` (its first drawn frame), as the
// process itself reports it; what it takes to end afterwards is not counted. With steps, the time
// of each step of the start is appended to them.
double toMark(const QString &until, const QString &program, const QStringList &arguments,
              const QProcessEnvironment &env, QMap<QString, QList<double>> *steps = nullptr,
              QStringList *order = nullptr) {
    Marks marks;
    Bench::secondsToExit(program, arguments, env, &marks);
    double previous = 0;
    for (const auto &[step, at] : marks) {
        if (steps) {
            if (!order->contains(step))
                order->append(step);
            (*steps)[step].append(at - previous);
        }
        previous = at;
        if (step == until)
            return at;
    }
    Bench::fail(program + u" reported no mark: "_s + until);
}

double toFirstFrame(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                    QMap<QString, QList<double>> *steps = nullptr, QStringList *order = nullptr) {
    return toMark(u"first frame drawn"_s, program, arguments, env, steps, order);
}

double toTrayIcon(const QString &program, const QStringList &arguments, const QProcessEnvironment &env) {
    return toMark(u"tray icon drawn and shown"_s, program, arguments, env);
}
} // namespace

int main(int, char *argv[]) {
    QTemporaryDir root;
    QString build = BenchTray::buildFolder(argv[0]);
    QString toolbox = BenchTray::toolbox(build);
    QString demo = build + u"/demo/catalog"_s;
    QString large = root.path() + u"/large-catalog"_s;
    BenchTray::writeCatalog(large, 1000);

    QProcessEnvironment warm = BenchTray::makeProfile(root.path() + u"/warm"_s, build, demo, true);
    QProcessEnvironment warmLarge = BenchTray::makeProfile(root.path() + u"/large"_s, build, large, true);
    QProcessEnvironment trayOnly = warm;
    trayOnly.insert(u"TOOLBOX_BENCH_PANEL"_s, u"quit-after-tray-icon"_s);
    for (QProcessEnvironment *env : {&warm, &warmLarge})
        env->insert(u"TOOLBOX_BENCH_PANEL"_s, u"quit-after-first-frame"_s);
    QProcessEnvironment plain = Bench::profile(root.path() + u"/reference"_s);
    toFirstFrame(BenchTray::quickReference(build), {u"--first-frame"_s}, plain);

    toTrayIcon(BenchTray::trayReference(build), {u"--icon-shown"_s}, plain);
    QList<double> ours, reference, fresh, largeStart, trayIcon, trayReference;
    QMap<QString, QList<double>> steps, largeSteps;
    QStringList order, largeOrder;
    for (int i = 0; i < rounds; ++i) {
        ours.append(toFirstFrame(toolbox, {u"--panel"_s}, warm, &steps, &order));
        reference.append(toFirstFrame(BenchTray::quickReference(build), {u"--first-frame"_s}, plain));
        QProcessEnvironment first =
            BenchTray::makeProfile(root.path() + u"/new%1"_s.arg(i), build, demo, false);
        first.insert(u"TOOLBOX_BENCH_PANEL"_s, u"quit-after-first-frame"_s);
        fresh.append(toFirstFrame(toolbox, {u"--panel"_s}, first));
        largeStart.append(toFirstFrame(toolbox, {u"--panel"_s}, warmLarge, &largeSteps, &largeOrder));
        trayIcon.append(toTrayIcon(toolbox, {}, trayOnly));
        trayReference.append(toTrayIcon(BenchTray::trayReference(build), {u"--icon-shown"_s}, plain));
    }
    double start = Bench::median(ours);
    Bench::report(u"tray start to first drawn panel"_s, start, u"ms"_s, u"empty Qt Quick window"_s,
                  Bench::median(reference), u"ratio<=2"_s);
    for (const QString &step : order)
        Bench::report(u"  step up to: "_s + step, Bench::median(steps[step]), u"ms"_s,
                      u"share of the start"_s, start);
    Bench::report(u"first start in a new profile, first frame"_s, Bench::median(fresh), u"ms"_s,
                  u"warm start"_s, start, u"ratio<=1.5"_s);
    Bench::report(u"1000-entry catalogue, start to first frame"_s, Bench::median(largeStart), u"ms"_s,
                  u"demo catalogue's start"_s, start, u"ratio<=1.3"_s);
    for (const QString &step : largeOrder)
        Bench::report(u"  large step up to: "_s + step, Bench::median(largeSteps[step]), u"ms"_s,
                      u"share of the start"_s, start);
    Bench::report(u"tray start to tray icon shown"_s, Bench::median(trayIcon), u"ms"_s,
                  u"Qt Widgets program showing a tray icon"_s, Bench::median(trayReference), u"ratio<=1.2"_s);
    return 0;
}
