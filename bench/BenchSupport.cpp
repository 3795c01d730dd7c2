#include "BenchSupport.h"

#include <QDir>
#include <QProcess>
#include <cstdio>

using namespace Qt::StringLiterals;

void Bench::isolate(const QString &root) {
    QDir().mkpath(root + u"/home"_s);
    qputenv("HOME", (root + u"/home"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + u"/home/.config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (root + u"/home/.local/share"_s).toUtf8());
    qputenv("TOOLBOX_SYSTEM_APPLICATIONS", (root + u"/Applications"_s).toUtf8());
    qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", "http://127.0.0.1:9/lookup");
    qputenv("TOOLBOX_GITHUB_API_URL", "http://127.0.0.1:9");
}

std::chrono::duration<double> Bench::timeCommand(const QString &command) {
    return timeIt([&] { QProcess::execute(u"/bin/sh"_s, {u"-c"_s, command}); });
}

void Bench::report(const QString &name, double ours, const QString &unit, const QString &tool,
                   double theirs) {
    std::printf("%s\t%.4g\t%s\t%s\t%.4g\n", qPrintable(name), ours, qPrintable(unit), qPrintable(tool),
                theirs);
    std::fflush(stdout);
}
