#include "BuildConfig.h"
#include "app/BenchHooks.h"
#include "app/TrayShell.h"
#include "app/WaylandSession.h"
#include "platform/CreationMask.h"
#include "platform/SingleInstance.h"
#include "ui/GermanTranslations.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QStandardPaths>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// The settings file (Settings::filePath, which this part does not link): each profile has its own
// tray, and a second start with the same settings hands over to it.
// The key is the start of the SHA-256 of its path.
QByteArray settingsKey() {
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         u"/quenlor-toolbox/settings.ini"_s;
    return QCryptographicHash::hash(file.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
}
} // namespace

// The entry of the tray module: the tray application's first part (see TrayModules.h).
extern "C" Q_DECL_EXPORT int quenlorToolboxTrayMain(int argc, char *argv[]) {
    CreationMask::restrict();
    BenchHooks::mark("module entered");
    bool panelAtStart = false;
    for (int i = 1; i < argc; ++i)
        panelAtStart = panelAtStart || qstrcmp(argv[i], "--panel") == 0;

    // First of all: anything of Qt may ask for the system's locale and so fix it.
    GermanTranslations::prepareSystemLocale();
    // In a Wayland session the compositor's offers decide how the panel is placed.
    WaylandSession::choosePlatform();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quenlor Toolbox"_s);
    QGuiApplication::setDesktopFileName(BuildConfig::bundleId());
    BenchHooks::mark("application object made");
    // A second start with the same settings hands over to the running tray, which shows its
    // panel. Separate profiles (the demo's, a test's) each have their own tray.
    SingleInstance instance(BuildConfig::bundleId() + u'-' + QString::number(getuid()) + u'-' +
                            QString::fromLatin1(settingsKey()));
    if (!instance.isPrimary())
        return 0;
    QApplication::setQuitOnLastWindowClosed(false);
    BenchHooks::mark("single-instance check");
    TrayShell shell(panelAtStart);
    QObject::connect(&instance, &SingleInstance::activationRequested, &shell, &TrayShell::showPanel);
    return app.exec();
}
