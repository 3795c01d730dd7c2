/*
 * Sets up a Qt Core application without a GUI, runs one command on the standard streams and
 * returns its exit status.
 */
#include "app/CommandLine.h"
#include "platform/CreationMask.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

// The entry of the command-line module: every command but `screenshot`.
extern "C" Q_DECL_EXPORT int quenlorToolboxCommandMain(int argc, char *argv[]) {
    CreationMask::restrict();
    QStringList arguments;
    // Copied before QCoreApplication exists, because its constructor may remove arguments it
    // recognises from argv.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quenlor Toolbox"_s);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return CommandLine::run(arguments, out, err);
}
