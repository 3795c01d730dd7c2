#include "app/TrayShell.h"

#include "app/BenchHooks.h"
#include "app/TrayClick.h"
#include "platform/CreationMask.h"
#include "platform/Modules.h"
#include "ui/GermanTranslations.h"
#include "ui/TrayIcon.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPalette>
#include <QResource>
#include <QTimer>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// One of the pictures drawn at build time (TrayIcon.h): raw pixels, pixels × pixels, kept
// uncompressed in the resources and read where they lie.
QPixmap drawnAhead(const QString &name, int pixels) {
    const QResource resource(u":/trayicon/"_s + name);
    if (resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() != qint64(pixels) * pixels * 4)
        return {};
    return QPixmap::fromImage(QImage(resource.data(), pixels, pixels, QImage::Format_ARGB32_Premultiplied));
}
} // namespace

TrayShell::TrayShell(bool panelAtStart, QObject *parent)
    : QObject(parent), m_menu(std::make_unique<QMenu>()) {
    // The menu as the rest will have it; what needs the store acts once the rest is there.
    // No shortcuts here: they act only in the panel, and a StatusNotifier host writes their key
    // names in its own words ("Ctrl+Q") beside our German items.
    m_menu->addAction(u"Einstellungen …"_s, this, [this] {
        if (TrayModules::Rest *loaded = rest())
            loaded->showSettings();
    });
    m_shell.checkForUpdates = m_menu->addAction(u"Toolbox-Updates suchen …"_s);
    m_shell.checkForUpdates->setEnabled(false);
    m_shell.beforeQuit = m_menu->addSeparator();
    m_menu->addAction(u"Quenlor Toolbox beenden"_s, qApp, &QCoreApplication::quit);
    m_tray.setContextMenu(m_menu.get());
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TrayShell::activated);
    // Until the store says what is pending, the plain symbol in the ink of the desktop's palette,
    // as drawn at build time.
    const QColor ink = TrayIcon::ink(QGuiApplication::palette().color(QPalette::Window));
    QIcon neutral;
    for (int pixels : TrayIcon::sizes)
        neutral.addPixmap(drawnAhead(TrayIcon::neutralFile(ink, pixels), pixels));
    m_tray.setIcon(neutral);
    m_tray.setToolTip(u"Quenlor Toolbox"_s);
    m_tray.show();
    BenchHooks::mark("tray icon drawn and shown");
    // Where the host says where its icon was clicked, the panel opens there: listening from now
    // on catches the first click too.
    TrayClick::follow();
    m_shell.tray = &m_tray;
    m_shell.menu = m_menu.get();
    m_shell.lastClick = &TrayClick::last;
    m_shell.userMask = CreationMask::user();
    m_shell.panelAtStart = panelAtStart;
    // Qt's German texts matter only in the windows and dialogs, which come with the rest; so does
    // the window icon.
    GermanTranslations::install();
    QApplication::setWindowIcon(QIcon(drawnAhead(TrayIcon::windowIconFile(), TrayIcon::windowIconPixels)));
    if (BenchHooks::panel() == BenchHooks::Panel::quitAfterTrayIcon) {
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return;
    }
    // The panel asked for at start comes at once. Otherwise the rest waits a moment, so that the
    // tray host has asked for the icon's picture (an X11 tray's paint, a StatusNotifier host's
    // property reads, both answered by this event loop) before the rest keeps it busy; a click,
    // the menu or a hand-over in between loads it at once.
    QTimer::singleShot(panelAtStart ? 0 : 100, this, [this, panelAtStart] {
        if (TrayModules::Rest *loaded = rest(); loaded && panelAtStart)
            loaded->showPanel();
    });
}

TrayShell::~TrayShell() {
    // The rest uses the icon and the menu until it is gone.
    m_rest.reset();
}

void TrayShell::showPanel() {
    if (TrayModules::Rest *loaded = rest())
        loaded->showPanel();
}

void TrayShell::activated(QSystemTrayIcon::ActivationReason reason) {
    // A click before the rest is there loads it at once; a right click is Qt's menu until then.
    if (reason == QSystemTrayIcon::Context && !m_rest)
        return;
    if (TrayModules::Rest *loaded = rest())
        loaded->activated(reason);
}

TrayModules::Rest *TrayShell::rest() {
    if (m_rest || m_restFailed)
        return m_rest.get();
    std::string error;
    auto start = reinterpret_cast<TrayModules::Start>(
        Modules::entry(TrayModules::restModule, TrayModules::restEntry, error));
    if (!start) {
        // Without its rest the tray can do nothing but show an icon: it ends and says why.
        m_restFailed = true;
        std::fprintf(stderr, "Die Oberfläche der Toolbox konnte nicht geladen werden: %s\n", error.c_str());
        QCoreApplication::exit(1);
        return nullptr;
    }
    m_rest.reset(start(m_shell));
    return m_rest.get();
}
