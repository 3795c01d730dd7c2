#include "app/CommandLine.h"
#include "app/TrayModule.h"
#include "platform/CreationMask.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    CreationMask::restrict();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // The tray application and the screenshots need Qt Quick, which the commands never load.
    if (!CommandLine::isCommand(arguments) || CommandLine::wantsScreenshot(arguments))
        return TrayModule::run(argc, argv);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quenlor Toolbox"_s);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return CommandLine::run(arguments, out, err);
}
