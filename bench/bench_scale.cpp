// A simulation of the load that one million installed toolboxes at the default settings put on
// the maker's download server over one day: requests and bytes per hour (peak and mean) and the
// busiest minute, with conditional requests and the spread schedule against plain requests and an
// exact schedule. docs/scale.md explains the model; `bench_scale --table` prints its tables.
//
// The model, in short: every toolbox refreshes at start (checkOnLaunch) and then every 6 hours
// while it runs. A refresh asks the server for the download feed and one update feed per app; the
// tray asks for the app icons after the first refresh of each start and then once a day. Each
// file changes now and then (a release); a conditional request for an unchanged file gets a 304
// of headers only.
#include "BenchSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {
constexpr int toolboxes = 1'000'000;
constexpr int minutesPerDay = 24 * 60;
constexpr int simulatedDays = 3; // the figures are those of the last day, once the pattern has settled
constexpr double intervalMinutes = 6 * 60;
constexpr double spread = 0.1;

// What one refresh and one start fetch from the maker's server.
constexpr int apps = 10;
constexpr double feedBytes = 9'000;
constexpr double updateFeedBytes = 3'000;
constexpr double iconBytes = 25'000;
constexpr double headerBytes = 350; // status line and headers of any answer, also of a 304
// How often each file changes: the feed with any release, an update feed with its app's release.
constexpr double feedChangesPerDay = 1.0;
constexpr double updateFeedChangesPerDay = 1.0 / 14;
constexpr double iconChangesPerDay = 1.0 / 180;

enum class StartPattern {
    morning, // most machines start between 7 and 10 o'clock and run a working day
    herd,    // every toolbox starts at 9:00 sharp and runs all day
};

struct Load {
    std::vector<double> requests = std::vector<double>(minutesPerDay * simulatedDays);
    std::vector<double> bytes = std::vector<double>(minutesPerDay * simulatedDays);
};

// The chance that a file changed since the same toolbox last fetched it, minutes ago.
double changedSince(double minutes, double changesPerDay) {
    return 1 - std::exp(-changesPerDay * minutes / minutesPerDay);
}

void addRefresh(Load &load, int minute, double sinceLast, bool conditional) {
    if (minute < 0 || minute >= int(load.requests.size()))
        return;
    load.requests[minute] += 1 + apps;
    if (!conditional || sinceLast < 0) {
        load.bytes[minute] += feedBytes + apps * updateFeedBytes + (1 + apps) * headerBytes;
        return;
    }
    // Expected bytes: a changed file comes whole, an unchanged one is a 304.
    load.bytes[minute] += (1 + apps) * headerBytes + changedSince(sinceLast, feedChangesPerDay) * feedBytes +
                          apps * changedSince(sinceLast, updateFeedChangesPerDay) * updateFeedBytes;
}

void addIcons(Load &load, int minute, bool revalidate, double sinceLast) {
    if (minute < 0 || minute >= int(load.requests.size()))
        return;
    load.requests[minute] += apps;
    double whole = apps * (iconBytes + headerBytes);
    load.bytes[minute] += revalidate && sinceLast >= 0
                              ? apps * (headerBytes + changedSince(sinceLast, iconChangesPerDay) * iconBytes)
                              : whole;
}

Load simulate(StartPattern pattern, bool conditional, bool spreadSchedule) {
    std::mt19937_64 random(20261216);
    std::normal_distribution<double> morning(8.5 * 60, 45);
    std::uniform_real_distribution<double> anyTime(0, minutesPerDay);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> workday(9 * 60, 60);
    Load load;
    for (int toolbox = 0; toolbox < toolboxes; ++toolbox) {
        // Three in ten machines run day and night; the others start each morning for a working day.
        bool alwaysOn = pattern == StartPattern::herd || unit(random) < 0.3;
        double lastFetch = -1, lastIcons = -1;
        for (int day = 0; day < simulatedDays; ++day) {
            double start, end;
            if (alwaysOn) {
                if (day > 0)
                    break; // started once, runs through all days
                start = pattern == StartPattern::herd ? 9 * 60 : anyTime(random);
                end = minutesPerDay * simulatedDays;
            } else {
                start = day * minutesPerDay + std::clamp(morning(random), 6.0 * 60, 12.0 * 60);
                end = start + std::clamp(workday(random), 2.0 * 60, 14.0 * 60);
            }
            double at = start;
            addRefresh(load, int(at), lastFetch < 0 ? -1 : at - lastFetch, conditional);
            addIcons(load, int(at), conditional, lastIcons < 0 ? -1 : at - lastIcons);
            lastFetch = lastIcons = at;
            while (true) {
                double wait = intervalMinutes * (spreadSchedule ? 1 - spread * unit(random) : 1);
                at += wait;
                if (at >= end)
                    break;
                addRefresh(load, int(at), at - lastFetch, conditional);
                lastFetch = at;
                if (at - lastIcons >= minutesPerDay) {
                    addIcons(load, int(at), conditional, at - lastIcons);
                    lastIcons = at;
                }
            }
        }
    }
    return load;
}

struct Figures {
    double peakRequestsPerHour, meanRequestsPerHour, peakBytesPerHour, meanBytesPerHour,
        peakRequestsPerMinute;
};

Figures figuresOf(const Load &load) {
    Figures figures{};
    int first = (simulatedDays - 1) * minutesPerDay;
    double requests = 0, bytes = 0;
    for (int hour = 0; hour < 24; ++hour) {
        double hourRequests = 0, hourBytes = 0;
        for (int minute = 0; minute < 60; ++minute) {
            int at = first + hour * 60 + minute;
            hourRequests += load.requests[at];
            hourBytes += load.bytes[at];
            figures.peakRequestsPerMinute = std::max(figures.peakRequestsPerMinute, load.requests[at]);
        }
        figures.peakRequestsPerHour = std::max(figures.peakRequestsPerHour, hourRequests);
        figures.peakBytesPerHour = std::max(figures.peakBytesPerHour, hourBytes);
        requests += hourRequests;
        bytes += hourBytes;
    }
    figures.meanRequestsPerHour = requests / 24;
    figures.meanBytesPerHour = bytes / 24;
    return figures;
}

void printTable(const char *title, StartPattern pattern) {
    std::printf("\n%s\n\n", title);
    std::printf("| setting | requests/h peak | requests/h mean | busiest minute | GB/h peak | GB/h mean |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    const std::array<std::pair<const char *, std::pair<bool, bool>>, 4> settings{{
        {"plain requests, exact schedule", {false, false}},
        {"plain requests, spread schedule", {false, true}},
        {"conditional requests, exact schedule", {true, false}},
        {"conditional requests, spread schedule", {true, true}},
    }};
    for (const auto &[name, choice] : settings) {
        Figures f = figuresOf(simulate(pattern, choice.first, choice.second));
        std::printf("| %s | %.2f M | %.2f M | %.0f k | %.1f | %.1f |\n", name, f.peakRequestsPerHour / 1e6,
                    f.meanRequestsPerHour / 1e6, f.peakRequestsPerMinute / 1e3, f.peakBytesPerHour / 1e9,
                    f.meanBytesPerHour / 1e9);
    }
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--table") == 0) {
        printTable("Working days (most toolboxes start between 7 and 10 o'clock):", StartPattern::morning);
        printTable("A herd (every toolbox starts at 9:00 and runs all day):", StartPattern::herd);
        return 0;
    }
    Figures ours = figuresOf(simulate(StartPattern::morning, true, true));
    Figures plain = figuresOf(simulate(StartPattern::morning, false, false));
    Figures herdOurs = figuresOf(simulate(StartPattern::herd, true, true));
    Figures herdPlain = figuresOf(simulate(StartPattern::herd, false, false));
    const QString without = QStringLiteral("plain requests, exact schedule");
    Bench::report(QStringLiteral("1 M toolboxes: server GB/h, peak"), ours.peakBytesPerHour / 1e9,
                  QStringLiteral("GB"), without, plain.peakBytesPerHour / 1e9);
    Bench::report(QStringLiteral("1 M toolboxes: server GB/h, mean"), ours.meanBytesPerHour / 1e9,
                  QStringLiteral("GB"), without, plain.meanBytesPerHour / 1e9);
    Bench::report(QStringLiteral("1 M toolboxes: requests/h, peak (M)"), ours.peakRequestsPerHour / 1e6,
                  QStringLiteral("M"), without, plain.peakRequestsPerHour / 1e6);
    Bench::report(QStringLiteral("1 M toolboxes at 9:00: busiest minute (k req)"),
                  herdOurs.peakRequestsPerMinute / 1e3, QStringLiteral("k"), without,
                  herdPlain.peakRequestsPerMinute / 1e3);
    return 0;
}
