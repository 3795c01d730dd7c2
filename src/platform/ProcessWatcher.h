#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

// A running process whose executable lies inside an app bundle ("X.app/Contents/MacOS/...").
struct BundleProcess {
    qint64 pid = 0;
    QString executable;
    QString bundlePath; // the ".app" folder
    bool operator==(const BundleProcess &) const = default;
};

// Lists bundle processes from /proc and, while started, polls it lightly to report launches and
// quits of bundle processes.
class ProcessWatcher : public QObject {
    Q_OBJECT

public:
    explicit ProcessWatcher(std::chrono::milliseconds interval, QObject *parent = nullptr);
    // Changes the time between polls; the next poll comes one new interval from now.
    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const { return timer.intervalAsDuration(); }

    static QList<BundleProcess> bundleProcesses();
    // The ".app" folder that contains an executable path, or empty when it is not in one.
    static QString bundleOf(const QString &executable);

Q_SIGNALS:
    void launched();
    void quit();

private:
    void poll();

    QTimer timer;
    QSet<qint64> known;
};
