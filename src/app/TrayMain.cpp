#include "app/BenchHooks.h"
#include "app/CommandLine.h"
#include "app/ToolboxApp.h"
#include "app/WaylandSession.h"
#include "platform/Sha256.h"
#include "platform/SingleInstance.h"
#include "ui/GermanTranslations.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
void name() {
    QCoreApplication::setApplicationName(u"Quenlor Toolbox"_s);
    QGuiApplication::setDesktopFileName(BuildConfig::bundleId());
}
} // namespace

// The entry of the tray module: the tray application, or the screenshot command.
extern "C" Q_DECL_EXPORT int quenlorToolboxTrayMain(int argc, char *argv[]) {
    BenchHooks::mark("module entered");
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    if (CommandLine::wantsScreenshot(arguments)) {
        // Drawn offscreen at twice the scale (or the one asked for), whatever the desktop.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_SCALE_FACTOR", CommandLine::screenshotScale(arguments));
        GermanTranslations::prepareSystemLocale();
        QApplication app(argc, argv);
        name();
        GermanTranslations::install();
        QTextStream out(stdout);
        QTextStream err(stderr);
        return CommandLine::screenshot(arguments.mid(2), out, err);
    }

    // First of all: anything of Qt may ask for the system's locale and so fix it.
    GermanTranslations::prepareSystemLocale();
    // In a Wayland session the compositor's offers decide how the panel is placed.
    WaylandSession::choosePlatform();
    QApplication app(argc, argv);
    name();
    GermanTranslations::install();
    BenchHooks::mark("application object made");
    // A second start with the same settings hands over to the running tray, which shows its
    // panel. Separate profiles (the demo's, a test's) each have their own tray.
    SingleInstance instance(BuildConfig::bundleId() + u'-' + QString::number(getuid()) + u'-' +
                            Sha256::hex(Sha256::ofData(Settings::filePath().toUtf8())).left(12));
    if (!instance.isPrimary())
        return CommandLine::success;
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Symbols::appIcon(256))));
    BenchHooks::mark("single-instance check and window icon");
    ToolboxApp toolbox;
    QObject::connect(&instance, &SingleInstance::activationRequested, &toolbox, &ToolboxApp::showPanel);
    if (arguments.contains(u"--panel"_s))
        toolbox.showPanel();
    return app.exec();
}
