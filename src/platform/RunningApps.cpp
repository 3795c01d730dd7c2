/*
 * Finds app processes by reading the executable link of each numbered folder in /proc and cutting
 * the bundle path out of it. A search by bundle narrows that list by resolved path and then by
 * identifier. The record it returns is what the later termination request and the check for its
 * effect work on.
 */
#include "platform/RunningApps.h"

#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString RunningApps::bundleOf(const QString &executable) {
    // The last match picks the innermost bundle when one lies inside another. For
    // "/opt/A.app/Contents/MacOS/a" the marker is 6, and 6 + 4 characters give "/opt/A.app".
    qsizetype marker = executable.lastIndexOf(u".app/Contents/MacOS/"_s);
    if (marker < 0)
        return {};
    return executable.left(marker + 4);
}

QList<BundleProcess> RunningApps::bundleProcesses() {
    QList<BundleProcess> found;
    DIR *proc = opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = readdir(proc)) {
        char *end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        char link[64];
        snprintf(link, sizeof link, "/proc/%ld/exe", pid);
        char target[4096];
        ssize_t length = readlink(link, target, sizeof target - 1);
        if (length <= 0)
            continue;
        QString executable = QString::fromLocal8Bit(target, length);
        // Linux appends these 10 characters once the executable's file has been removed; without
        // the cut, the stored path would not be the one the process was started from.
        if (executable.endsWith(u" (deleted)"_s))
            executable.chop(10);
        QString bundle = bundleOf(executable);
        if (!bundle.isEmpty())
            found.append({pid, executable, bundle});
    }
    closedir(proc);
    return found;
}

std::optional<BundleProcess> RunningApps::firstFromBundle(const QString &bundlePath,
                                                          const QString &bundleID) {
    QString wanted = QFileInfo(bundlePath).canonicalFilePath();
    if (wanted.isEmpty())
        return std::nullopt;
    auto processes = bundleProcesses();
    // readdir promises no order, so sorting makes the lowest matching pid the result.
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
    // The prefix test lets through the same path with " (deleted)" behind it. An empty link
    // decides nothing here and leaves the answer to the state below.
    if (!executable.isEmpty() && executable != process.executable &&
        !executable.startsWith(process.executable))
        return true;
    QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself hold spaces or ")", so the state is
    // sought after the last one: "42 (a) b) Z 1" gives "Z".
    qsizetype close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}
