#include "BuildConfig.h"
#include "app/BenchHooks.h"
#include "app/CommandLine.h"
#include "app/ToolboxApp.h"
#include "platform/CreationMask.h"
#include "ui/GermanTranslations.h"

#include <QApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

// The entries of the panel module: the rest of the tray application (see TrayModules.h), and the
// screenshot command.
extern "C" Q_DECL_EXPORT TrayModules::Rest *quenlorToolboxPanelStart(const TrayModules::Shell &shell) {
    BenchHooks::mark("panel module loaded");
    CreationMask::adopt(shell.userMask);
    return new ToolboxApp(shell);
}

extern "C" Q_DECL_EXPORT int quenlorToolboxScreenshotMain(int argc, char *argv[]) {
    CreationMask::restrict();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Drawn offscreen at twice the scale (or the one asked for), whatever the desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", CommandLine::screenshotScale(arguments));
    GermanTranslations::prepareSystemLocale();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quenlor Toolbox"_s);
    QGuiApplication::setDesktopFileName(BuildConfig::bundleId());
    GermanTranslations::install();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return CommandLine::screenshot(arguments.mid(2), out, err);
}
