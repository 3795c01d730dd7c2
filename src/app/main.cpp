#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quenlor Toolbox"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments();
    if (!CommandLine::isCommand(arguments)) {
        err << CommandLine::usageText();
        return CommandLine::usage;
    }
    return CommandLine::run(arguments, out, err);
}
