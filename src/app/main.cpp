#include "app/CommandLine.h"
#include "app/OfflineList.h"
#include "app/TrayModule.h"
#include "platform/CreationMask.h"
#include "platform/Modules.h"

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

    // `list --offline` runs from the cached catalogue in a module of its own when it can; else,
    // and when that module is missing, the whole command lists.
    if (OfflineList::wanted(argc, argv)) {
        std::string error;
        using Entry = int (*)(int, char **);
        if (auto entry = reinterpret_cast<Entry>(
                Modules::entry("quenlor-toolbox-list.so", "quenlorToolboxListMain", error))) {
            int status = entry(argc, argv);
            if (status != OfflineList::elsewhere)
                return status;
        }
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quenlor Toolbox"_s);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return CommandLine::run(arguments, out, err);
}
