#pragma once

#include <QProcessEnvironment>
#include <QString>

// Paths and profiles for the benchmarks that run the built tray application.
namespace BenchTray {
// The build folder, found from the benchmark's own path (build/bench/bench_x).
QString buildFolder(const char *argv0);
QString toolbox(const QString &build);
QString quickReference(const QString &build);
QString coreReference(const QString &build);
QString trayReference(const QString &build);
// A profile under root whose download source is the given catalogue folder; with warm, its
// catalogue cache is filled by one `list` and its QML cache by one real panel start.
QProcessEnvironment makeProfile(const QString &root, const QString &build, const QString &catalog, bool warm);
// A catalogue folder of `count` entries (no archives: only the panel and the list read it).
void writeCatalog(const QString &folder, int count);
} // namespace BenchTray
