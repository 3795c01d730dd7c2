#include "app/CommandLine.h"
#include "app/ToolboxApp.h"
#include "platform/Sha256.h"
#include "platform/SingleInstance.h"
#include "ui/GermanTranslations.h"
#include "ui/QmlViews.h"
#include "ui/Symbols.h"

#include <QApplication>
#include <QIcon>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
void name() {
    QCoreApplication::setApplicationName(u"Quenlor Toolbox"_s);
    QGuiApplication::setDesktopFileName(u"quenlor-toolbox"_s);
}
} // namespace

int main(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QTextStream out(stdout);
    QTextStream err(stderr);

    if (CommandLine::wantsScreenshot(arguments)) {
        // Drawn offscreen at twice the scale (or the one asked for), whatever the desktop.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_SCALE_FACTOR", CommandLine::screenshotScale(arguments));
        QmlViews::prepareStyle();
        QApplication app(argc, argv);
        name();
        GermanTranslations::install();
        return CommandLine::run(arguments, out, err);
    }
    if (CommandLine::isCommand(arguments)) {
        QCoreApplication app(argc, argv);
        name();
        return CommandLine::run(arguments, out, err);
    }

    QmlViews::prepareStyle();
    QApplication app(argc, argv);
    name();
    GermanTranslations::install();
    // A second start with the same settings hands over to the running tray, which shows its
    // panel. Separate profiles (the demo's, a test's) each have their own tray.
    SingleInstance instance(BuildConfig::bundleId() + u'-' + QString::number(getuid()) + u'-' +
                            Sha256::hex(Sha256::ofData(Settings::filePath().toUtf8())).left(12));
    if (!instance.isPrimary())
        return CommandLine::success;
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Symbols::appIcon(256))));
    ToolboxApp toolbox;
    QObject::connect(&instance, &SingleInstance::activationRequested, &toolbox, &ToolboxApp::showPanel);
    if (arguments.contains(u"--panel"_s))
        toolbox.showPanel();
    return app.exec();
}
