/*
 * Starts the program named by TOOLBOX_CLI, waits for it and packs exit code and both outputs into
 * a CliResult, whose output can be read as one JSON object per line.
 */
#include "support/CommandLine.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

QMap<QString, QJsonObject> CliResult::entries() const {
    QMap<QString, QJsonObject> found;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        // A line that is not a JSON object is filed under the empty id; with a repeated id the
        // later line wins.
        found.insert(object.value(u"id"_s).toString(), object);
    }
    return found;
}

CliResult resultOf(QProcess &process) {
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

CliResult toolbox(const QStringList &arguments, std::chrono::milliseconds bound) {
    return toolbox(arguments, QProcessEnvironment::systemEnvironment(), bound);
}

CliResult toolbox(const QStringList &arguments, const QProcessEnvironment &environment,
                  std::chrono::milliseconds bound) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // The program's path comes from this process's environment, not from the one passed in.
    process.start(qEnvironmentVariable("TOOLBOX_CLI"), arguments);
    process.waitForFinished(int(bound.count()));
    return resultOf(process);
}
