#include "app/ToolboxApp.h"

#include "app/BenchHooks.h"
#include "app/Compositing.h"
#include "app/LayerShell.h"
#include "app/TaskbarHint.h"

#include "ui/PanelPlacement.h"
#include "ui/PanelPresenter.h"
#include "ui/QmlViews.h"
#include "ui/SettingsController.h"
#include "ui/TrayPicture.h"
#include "ui/UpdateWindowController.h"

#include <QApplication>
#include <QCompleter>
#include <QCursor>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <malloc.h>

using namespace Qt::StringLiterals;

namespace {
// Qt's own folder dialog (where the desktop offers none, or speaks another language): the list
// shows names and dates only (a folder's size and type say nothing), at a size where nothing is
// cut; and its path completion, whose list stays on the screen when Return in the path field
// closes the dialog, goes with the dialog.
void tidyFolderDialog(QFileDialog *dialog, QEvent::Type type) {
    if (type == QEvent::Show && dialog->fileMode() == QFileDialog::Directory) {
        if (auto *list = dialog->findChild<QTreeView *>(u"treeView"_s)) {
            list->setColumnHidden(1, true);
            list->setColumnHidden(2, true);
            list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
            list->header()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
        }
        for (const QString &name : {u"fileTypeCombo"_s, u"fileTypeLabel"_s})
            if (auto *row = dialog->findChild<QWidget *>(name))
                row->hide();
        dialog->resize(dialog->size().expandedTo(QSize(680, 460)));
    }
    if (type == QEvent::Hide)
        for (QCompleter *completer : dialog->findChildren<QCompleter *>())
            if (completer->popup())
                completer->popup()->hide();
}

// A window that comes up shows nothing of its own until its first frame is drawn, which takes a
// moment when its scene graph is new (more with a software renderer): where a compositor shows
// windows, it stays transparent until then instead of showing an empty rectangle. Without one,
// the window's opacity means nothing, and until that frame its place shows a hole (what was there
// before, or an empty rectangle) that takes clicks. There a frameless window (the panel) is shaped
// to nothing instead: it is mapped, so its first frame is drawn, yet nothing of it shows; once the
// shape is gone, the next frame, drawn at once, shows it whole. A window with a title bar keeps
// its shape, as some window managers leave a shaped window undecorated. (Shapes are X11's; other
// platforms without a compositor, offscreen, have none.) A Wayland compositor never shows a surface
// before its first frame, so there nothing is needed.
void revealWhenDrawn(QQuickWindow *window) {
    if (!window || QGuiApplication::platformName().startsWith(u"wayland"_s))
        return;
    const bool composited = desktopComposites();
    if (!composited &&
        (!window->flags().testFlag(Qt::FramelessWindowHint) || QGuiApplication::platformName() != u"xcb"_s))
        return;
    if (composited)
        window->setOpacity(0);
    else
        window->setMask(QRegion(-1, -1, 1, 1)); // outside the window: nothing of it shows
    QPointer<QQuickWindow> shown(window);
    auto reveal = [shown, composited] {
        if (shown && composited)
            shown->setOpacity(1);
        else if (shown)
            shown->setMask(QRegion());
    };
    QObject::connect(window, &QQuickWindow::frameSwapped, window, reveal,
                     Qt::ConnectionType(Qt::SingleShotConnection | Qt::QueuedConnection));
    // A frame that never comes (a lost graphics device) must not keep the window unseen.
    QTimer::singleShot(std::chrono::seconds(2), window, reveal);
}

// Hands the heap's free pages back to the system, so that the tray stays small while it waits.
void releaseFreedMemory() {
    malloc_trim(0);
}
} // namespace

// The refresh on launch comes once the start is drawn: a large catalogue from a local source is
// read and merged on this thread, and the list from the cache is there to be shown meanwhile.
ToolboxApp::ToolboxApp(const TrayModules::Shell &shell, QObject *parent)
    : QObject(parent), m_shell(shell), m_store(std::make_unique<ToolboxStore>(ToolboxStore::Options{
                                           .launchRefreshDelay = std::chrono::milliseconds(500)})) {
    // A panel asked for at start has its views compiled on the engine's loader thread while this
    // thread makes the store: the two take about as long.
    if (shell.panelAtStart)
        m_panelAhead = QmlViews::compileAhead(engine(), panelForm().file());
    m_store->start();
    // Not before the store: reading the fonts beside it slows the store down more than it gains
    // (both fault in pages of files they map).
    m_fonts = std::make_unique<FontWarmup>();
    BenchHooks::mark("store made (settings, cached catalogue, first scan)");
    auto options = AppUpdater::defaultOptions();
    options.bringToFront = [this] {
        if (m_updateView)
            bringToFront(m_updateView);
    };
    m_updater = std::make_unique<AppUpdater>(std::move(options));
    m_panel = std::make_unique<PanelController>(m_store.get(), m_updater.get(), PanelController::Shown::no);
    m_settings = std::make_unique<SettingsController>(m_store.get(), m_updater.get(),
                                                      SettingsController::defaultOptions());
    m_updateWindow = std::make_unique<UpdateWindowController>(m_updater->controller()->updater());
    // An engine made ahead for the panel gets the controllers now; a later one when it is made.
    if (m_engine)
        handOverControllers();

    connect(m_panel.get(), &PanelController::settingsRequested, this, &ToolboxApp::showSettings);
    connect(m_panel.get(), &PanelController::quitRequested, qApp, &QCoreApplication::quit);
    connect(m_updater->controller()->updater(), &SelfUpdater::showWindowRequested, this,
            &ToolboxApp::showUpdateWindow);
    connect(m_updater->controller()->updater(), &SelfUpdater::sessionChanged, this, [this] {
        if (m_updateView && m_updater->controller()->updater()->session().stage == SelfUpdater::Stage::closed)
            m_updateView->hide();
    });
    // Apps installed, moved or removed while the toolbox was in the background show at once.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        if (window)
            m_store->rescan();
    });

    BenchHooks::mark("updater and controllers made");
    // The first part's menu: "Toolbox-Updates suchen …" acts from now on, and a note says why it
    // is greyed out when the toolbox cannot update itself.
    QAction *check = m_shell.checkForUpdates;
    connect(check, &QAction::triggered, m_updater.get(), &AppUpdater::checkForUpdates);
    auto followCheck = [this, check] { check->setEnabled(m_updater->canCheckForUpdates()); };
    followCheck();
    connect(m_updater.get(), &AppUpdater::canCheckForUpdatesChanged, check, followCheck);
    if (QString note = m_panel->selfUpdateNote(); !note.isEmpty()) {
        auto *noted = new QAction(note, m_shell.menu);
        noted->setEnabled(false);
        m_shell.menu->insertAction(m_shell.beforeQuit, noted);
    }
    m_releasePanel.setSingleShot(true);
    m_releasePanel.setInterval(std::chrono::seconds(5));
    connect(&m_releasePanel, &QTimer::timeout, this, &ToolboxApp::releasePanel);
    // A refresh leaves freed feed bytes and parse trees behind.
    connect(m_store.get(), &ToolboxStore::isRefreshingChanged, this, [this] {
        if (!m_store->isRefreshing())
            QTimer::singleShot(0, this, releaseFreedMemory);
    });
    // The tray icon shows the pending count from now on, drawn for the desktop's light or dark
    // theme, and follows a change of it.
    m_trayPicture = std::make_unique<TrayPicture>(m_shell.tray, m_panel.get());
    qApp->installEventFilter(this);
    BenchHooks::mark("tray menu and icon in step with the store");
    auto bench = BenchHooks::panel();
    if (bench == BenchHooks::Panel::onRequest)
        BenchHooks::followRequests(this, [this] { openForBench(); });
    // A desktop without a tray shows nothing at login: the app grid's entry (`--panel`, or a
    // second start handing over) opens the panel as an ordinary window. Benchmarks that time the
    // panel's first frame open it themselves.
    if (!QSystemTrayIcon::isSystemTrayAvailable() &&
        (bench == BenchHooks::Panel::quitAfterFirstFrame || bench == BenchHooks::Panel::closeAfterFirstFrame))
        QTimer::singleShot(0, this, &ToolboxApp::showPanel);
}

ToolboxApp::~ToolboxApp() {
    delete m_panelView;
    delete m_settingsView;
    delete m_updateView;
}

bool ToolboxApp::eventFilter(QObject *watched, QEvent *event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        m_trayPicture->paletteChanged();
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
        if (auto *dialog = qobject_cast<QFileDialog *>(watched))
            tidyFolderDialog(dialog, event->type());
    return QObject::eventFilter(watched, event);
}

void ToolboxApp::activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        togglePanel();
    // A right click while the panel is open: the panel closes as it loses focus, and on some
    // desktops takes the tray's menu with it, sooner or later. So the menu Qt opened goes at
    // once, and comes up again, always, once the panel is gone.
    if (reason == QSystemTrayIcon::Context && m_panelView && m_panelView->isVisible()) {
        QPoint at = QCursor::pos();
        QMenu *menu = m_shell.menu;
        menu->hide();
        m_panelView->hide();
        QTimer::singleShot(150, menu, [menu, at] { menu->popup(at); });
    }
}

ToolboxApp::PanelForm ToolboxApp::panelForm() {
    PanelForm form;
    // Without a tray the panel is an ordinary window of the app; with one it opens at the icon
    // like a menu: without a frame, above other windows, closing when it loses focus.
    form.popup = QSystemTrayIcon::isSystemTrayAvailable();
    form.layered = form.popup && LayerShell::available();
    // Where X11 windows are drawn by a compositor, the panel gets a soft shadow in a clear margin
    // around it (Wayland compositors draw none for such a surface).
    form.shadow =
        form.popup && !form.layered && desktopComposites() && QGuiApplication::platformName() == u"xcb"_s;
    return form;
}

QString ToolboxApp::PanelForm::file() const {
    return shadow ? u"PanelFrame.qml"_s : u"Panel.qml"_s;
}

void ToolboxApp::showPanel() {
    m_panel->setShown(true);
    if (!m_panelView) {
        const PanelForm form = panelForm();
        m_panelIsPopup = form.popup;
        m_panelView = QmlViews::makeView(
            engine(), form.file(), form.shadow ? QmlViews::Backdrop::clear : QmlViews::Backdrop::opaque);
        m_panelAhead.reset();
        if (!m_panelView)
            return;
        m_panelMargin = form.shadow ? m_panelView->rootObject()->property("shadow").toInt() : 0;
        if (!m_panelIsPopup) {
            m_panelView->setFlags(Qt::Window);
            // Its size is the panel's: tiling compositors float a window of fixed size instead of
            // stretching it over the screen.
            m_panelView->setMinimumSize(m_panelView->size());
            m_panelView->setMaximumSize(m_panelView->size());
        } else if (form.layered)
            m_panelView->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
        else
            m_panelView->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        m_panelView->setTitle(u"Quenlor Toolbox"_s);
        if (form.layered) {
            m_layerShell = new LayerShell(m_panelView);
            connect(m_layerShell, &LayerShell::keyboardLost, this, &ToolboxApp::panelLostFocus,
                    Qt::QueuedConnection);
        }
        connect(m_panelView->rootObject(), SIGNAL(closeRequested()), m_panelView, SLOT(hide()));
        connect(m_panelView, &QWindow::activeChanged, this, [this] {
            if (m_panelView && !m_panelView->isActive())
                panelLostFocus();
        });
        connect(m_panelView, &QWindow::visibleChanged, this, &ToolboxApp::panelVisibilityChanged);
        // A closed panel keeps its items and their drawing until it is released, so that opening
        // it again draws its first frame at once instead of building the scene graph, its
        // pipelines and glyphs anew behind an empty window.
        BenchHooks::mark("panel built");
        followBenchHooks();
    }
    if (m_panelIsPopup)
        placePanel();
    m_store->rescan();
    if (m_panelIsPopup)
        keepOutOfTaskbar(m_panelView);
    bringToFront(m_panelView);
    // Some window managers place a new window by their own rules, and at start the tray may
    // not yet know where its icon is: the place is set again once the window is mapped.
    if (m_panelIsPopup && !m_layerShell)
        for (int delay : {60, 300})
            QTimer::singleShot(delay, this, [this] {
                if (m_panelView && m_panelView->isVisible())
                    placePanel();
            });
    QMetaObject::invokeMethod(m_panelView->rootObject(), "focusSearch");
}

void ToolboxApp::panelVisibilityChanged(bool visible) {
    // Apps started and quit show within two seconds while the panel is open.
    m_store->watchProcessesClosely(visible);
    // Nothing in a closed panel animates or is kept up to date.
    m_panel->setShown(visible);
    if (QQuickItem *root = m_panelView->rootObject())
        root->setVisible(visible);
    if (visible) {
        m_releasePanel.stop();
        return;
    }
    QTimer::singleShot(0, this, releaseFreedMemory);
    // Opened again soon, the panel is there at once; closed for longer, its items, images and
    // compiled views go too, and the next opening builds it anew.
    m_releasePanel.start();
}

void ToolboxApp::releasePanel() {
    if (!m_panelView || m_panelView->isVisible())
        return;
    delete m_panelView;
    // The engine's types, compiled views and script heap go too, with the settings and update
    // windows when they are closed; while one of them is open, the engine stays for it.
    auto open = [](QQuickView *view) { return view && view->isVisible(); };
    if (!open(m_settingsView) && !open(m_updateView)) {
        delete m_settingsView;
        delete m_updateView;
        m_engine.reset();
    } else {
        m_engine->collectGarbage();
        m_engine->trimComponentCache();
    }
    BenchHooks::mark("panel released");
    QTimer::singleShot(0, this, releaseFreedMemory);
}

QQmlEngine &ToolboxApp::engine() {
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        QmlViews::prepareModules(*m_engine);
        if (m_panel)
            handOverControllers();
    }
    return *m_engine;
}

void ToolboxApp::handOverControllers() {
    QmlViews::handOver(
        *m_engine,
        {.panel = m_panel.get(), .settings = m_settings.get(), .updateWindow = m_updateWindow.get()});
}

void ToolboxApp::followBenchHooks() {
    auto panel = BenchHooks::panel();
    if (panel != BenchHooks::Panel::quitAfterFirstFrame && panel != BenchHooks::Panel::closeAfterFirstFrame)
        return;
    connect(
        m_panelView.data(), &QQuickWindow::frameSwapped, this,
        [this, panel] {
            BenchHooks::mark("first frame drawn");
            if (panel == BenchHooks::Panel::quitAfterFirstFrame)
                QCoreApplication::quit();
            else if (m_panelView)
                m_panelView->hide();
        },
        Qt::ConnectionType(Qt::SingleShotConnection | Qt::QueuedConnection));
}

void ToolboxApp::openForBench() {
    // What a click on the tray icon does, timed to the panel's first frame after it.
    BenchHooks::mark("panel asked for");
    togglePanel();
    if (!m_panelView)
        return;
    connect(
        m_panelView.data(), &QQuickWindow::frameSwapped, this,
        [this] {
            BenchHooks::mark("panel drawn");
            if (m_panelView)
                m_panelView->hide();
        },
        Qt::ConnectionType(Qt::SingleShotConnection | Qt::QueuedConnection));
}

void ToolboxApp::panelLostFocus() {
    if (!m_panelView || !m_panelView->isVisible() || !m_panelIsPopup)
        return;
    m_panelView->hide();
    m_sinceFocusLoss.start();
}

void ToolboxApp::togglePanel() {
    if (m_panelView && m_panelView->isVisible())
        m_panelView->hide();
    else if (!m_sinceFocusLoss.isValid() || m_sinceFocusLoss.elapsed() > 250)
        showPanel();
}

void ToolboxApp::placePanel() {
    // The icon's place: the host's click where it passes one (StatusNotifier), else the tray's
    // own geometry (an X11 tray knows it).
    std::optional<QPoint> click = m_shell.lastClick();
    if (QRect tray = m_shell.tray->geometry(); !click && tray.isValid())
        click = tray.center();
    QScreen *screen = click ? QGuiApplication::screenAt(*click) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect area = screen->availableGeometry();
    // Never taller than the work area (a large scale factor on a small screen).
    m_panelView->rootObject()->setProperty("maximumHeight", area.height() - 2 * m_panelMargin - 16);
    QSize size = m_panelView->size() - QSize(2 * m_panelMargin, 2 * m_panelMargin);
    auto place = PanelPlacement::place(screen->geometry(), area, click, size, 4);
    if (m_layerShell)
        m_layerShell->setPlace(place.anchors, size, screen);
    else
        m_panelView->setPosition(place.topLeft - QPoint(m_panelMargin, m_panelMargin));
}

void ToolboxApp::showSettings() {
    if (!m_settingsView) {
        m_settingsView = QmlViews::makeView(engine(), u"Settings.qml"_s);
        if (!m_settingsView)
            return;
        m_settingsView->setTitle(u"Quenlor Toolbox – Einstellungen"_s);
        QmlViews::keepWithinWorkArea(m_settingsView);
    }
    QMetaObject::invokeMethod(m_settingsView->rootObject(), "refill");
    if (m_panelView)
        m_panelView->hide();
    bringToFront(m_settingsView);
}

void ToolboxApp::showUpdateWindow() {
    if (!m_updateView) {
        m_updateView = QmlViews::makeView(engine(), u"UpdateWindow.qml"_s);
        if (!m_updateView)
            return;
        m_updateView->setTitle(u"Quenlor Toolbox – Update"_s);
    }
    bringToFront(m_updateView);
}

void ToolboxApp::bringToFront(QWindow *window) {
    if (!window->isVisible())
        revealWhenDrawn(qobject_cast<QQuickWindow *>(window));
    window->show();
    window->raise();
    window->requestActivate();
}
