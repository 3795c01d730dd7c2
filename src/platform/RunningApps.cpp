/*
 * Picks a process by bundle path first and identifier second, and later judges from /proc whether
 * that same process has ended.
 */
#include "platform/RunningApps.h"

#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;

std::optional<BundleProcess> RunningApps::firstFromBundle(const QString &bundlePath,
                                                          const QString &bundleID) {
    QString wanted = QFileInfo(bundlePath).canonicalFilePath();
    // A missing path resolves to an empty string, which would equal that of any process whose own
    // bundle was deleted.
    if (wanted.isEmpty())
        return std::nullopt;
    auto processes = ProcessWatcher::bundleProcesses();
    // Directory order is not guaranteed; sorting makes the lowest pid the first.
    std::sort(processes.begin(), processes.end(), [](const auto &a, const auto &b) { return a.pid < b.pid; });
    for (const auto &process : processes) {
        if (QFileInfo(process.bundlePath).canonicalFilePath() != wanted)
            continue;
        auto info = PropertyList::readTextDictionary(process.bundlePath + u"/Contents/Info.plist"_s);
        if (info && info->value(u"CFBundleIdentifier"_s) == bundleID)
            return process;
    }
    return std::nullopt;
}

void RunningApps::terminate(const BundleProcess &process) {
    ::kill(pid_t(process.pid), SIGTERM);
}

bool RunningApps::isTerminated(const BundleProcess &process) {
    QFile stat(u"/proc/%1/stat"_s.arg(process.pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // A new process that got the same number runs another program: ours is gone.
    QString executable = QFile::symLinkTarget(u"/proc/%1/exe"_s.arg(process.pid));
    // The recorded path lacks the " (deleted)" suffix that the link may carry, hence the prefix
    // test. An empty link, as zombies have, leaves the decision to the state below.
    if (!executable.isEmpty() && executable != process.executable &&
        !executable.startsWith(process.executable))
        return true;
    QByteArray line = stat.readAll();
    // In "42 (my (app)) Z 1" the name may hold spaces and brackets, so the state is found two
    // places after the last bracket. No bracket means the process ended before the read.
    qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}
