#pragma once

#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>

// What a run of the built command line gave back.
struct CliResult {
    int status = -1;
    QString out;
    QString err;
    // The --json lines, by id.
    QMap<QString, QJsonObject> entries() const;
};

// The exit status and both outputs of a process that has ended.
CliResult resultOf(QProcess &process);

// Runs the built command line ($TOOLBOX_CLI) with the arguments, in this process's environment or
// the given one, and waits for it at most the bound.
CliResult toolbox(const QStringList &arguments, std::chrono::milliseconds bound = std::chrono::seconds(60));
CliResult toolbox(const QStringList &arguments, const QProcessEnvironment &environment,
                  std::chrono::milliseconds bound = std::chrono::seconds(60));
