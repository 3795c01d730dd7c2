#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <memory>

class PanelController;
class SettingsController;
class UpdateWindowController;

// Making the toolbox's QML windows: one engine with the symbol images and the controllers,
// and a view per window. The views are the QML module "Quenlor.Toolbox", compiled ahead of time;
// the controllers are the singletons of "Quenlor.Controllers".
namespace QmlViews {
// The controllers an engine's views use; a view may use only those it was given.
struct Controllers {
    PanelController *panel = nullptr;
    SettingsController *settings = nullptr;
    UpdateWindowController *updateWindow = nullptr;
};
// Adds the modules, the symbol images and the controllers; each engine has its own.
void prepareEngine(QQmlEngine &engine, Controllers controllers = {});
// The same in two steps: the modules and the symbol images first, so that files can be compiled
// before the controllers exist, then the controllers.
void prepareModules(QQmlEngine &engine);
void handOver(QQmlEngine &engine, Controllers controllers);
// Starts compiling one of the module's files ("Panel.qml") and the types it uses on the engine's
// loader thread, while this thread goes on. A view of that file made later takes what is
// compiled (or waits for the rest); it stays compiled for as long as the returned object lives.
std::unique_ptr<QQmlComponent> compileAhead(QQmlEngine &engine, const QString &file);

// A view of one of the module's files ("Panel.qml"), sized to its root item. Null, with the
// errors as warnings, when the file does not load. A clear backdrop lets translucent parts of
// the view (a shadow) show what lies behind the window.
enum class Backdrop { opaque, clear };
QQuickView *makeView(QQmlEngine &engine, const QString &file, Backdrop backdrop = Backdrop::opaque);
// Keeps a view whose root item has a `maximumHeight` (the settings window) no taller than the
// work area of its screen, frame included: now, when it comes up again, when it moves to another
// screen and when the work area changes (a panel of the desktop appears).
void keepWithinWorkArea(QQuickView *view);
// Where the module's files lie in the resources ("qrc:/qt/qml/Quenlor/Toolbox/").
QUrl moduleUrl();
} // namespace QmlViews
