/*
 * Prepares what the tray benchmarks run against: program paths under one build folder, a profile
 * and a generated catalogue. The folder from buildFolder feeds the path helpers and makeProfile,
 * which runs the toolbox itself to fill the profile. A catalogue from writeCatalog has to exist
 * before a warm makeProfile lists it.
 */
#include "BenchTray.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace Qt::StringLiterals;

QString BenchTray::buildFolder(const char *argv0) {
    // A relative argv0 is resolved against the current directory; /w/build/bench/bench_cli gives
    // /w/build. The canonical path is empty if the folder does not exist.
    return QFileInfo(QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath() + u"/.."_s).canonicalFilePath();
}

QString BenchTray::toolbox(const QString &build) {
    return build + u"/src/quenlor-toolbox"_s;
}

QString BenchTray::quickReference(const QString &build) {
    return build + u"/bench/quick-reference"_s;
}

QString BenchTray::coreReference(const QString &build) {
    return build + u"/bench/core-reference"_s;
}

QString BenchTray::trayReference(const QString &build) {
    return build + u"/bench/tray-reference"_s;
}

QProcessEnvironment BenchTray::makeProfile(const QString &root, const QString &build, const QString &catalog,
                                           bool warm) {
    QProcessEnvironment env = Bench::profile(root);
    // The source has to be set before the warm runs below, which read the catalogue from it.
    Bench::secondsToExit(toolbox(build), {u"config"_s, u"sourceURL"_s, catalog}, env);
    if (warm) {
        Bench::secondsToExit(toolbox(build), {u"list"_s}, env);
        // A copy, so that the quit variable does not reach the environment returned to the caller.
        QProcessEnvironment first = env;
        first.insert(u"TOOLBOX_BENCH_PANEL"_s, u"quit-after-first-frame"_s);
        Bench::secondsToExit(toolbox(build), {u"--panel"_s}, first);
    }
    return env;
}

void BenchTray::writeCatalog(const QString &folder, int count) {
    QJsonObject apps;
    for (int i = 0; i < count; ++i) {
        // Padding to four digits (7 becomes app0007) keeps the ids in numeric order when sorted as
        // text, up to 9999.
        QString id = u"app%1"_s.arg(i, 4, 10, QChar(u'0'));
        apps.insert(id, QJsonObject{{u"name"_s, u"App %1"_s.arg(i)},
                                    {u"tagline"_s, u"Ein Werkzeug für Aufgabe %1."_s.arg(i)},
                                    {u"version"_s, u"1.%1"_s.arg(i % 10)},
                                    {u"build"_s, QString::number(100 + i)},
                                    {u"date"_s, u"2026-01-01"_s},
                                    {u"file"_s, QString(id + u".zip"_s)},
                                    {u"size"_s, u"9,2 MB"_s},
                                    {u"sha256"_s, QString(64, u'a')},
                                    {u"minOS"_s, u"Linux 5.4"_s}});
    }
    // Opening a file for writing does not create missing folders, so the data folder comes first.
    QDir().mkpath(folder + u"/data"_s);
    QFile file(folder + u"/data/releases.json"_s);
    if (!file.open(QIODevice::WriteOnly))
        Bench::fail(u"cannot write "_s + file.fileName());
    file.write(QJsonDocument(QJsonObject{{u"apps"_s, apps}}).toJson());
}
