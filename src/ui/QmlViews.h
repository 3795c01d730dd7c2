#pragma once

#include <QQmlEngine>
#include <QQuickView>
#include <QVariantMap>

// Making the toolbox's QML windows: one engine with the symbol images and the controllers,
// and a view per window.
namespace QmlViews {
// Sets the controls style; call before the first engine is made.
void prepareStyle();
// Adds the symbol images and makes the objects visible to every view under their names.
void prepareEngine(QQmlEngine &engine, const QVariantMap &objects);
// A view of one of the bundled QML files ("Panel.qml"), sized to its root item. Null, with the
// errors as warnings, when the file does not load. A clear backdrop lets translucent parts of
// the view (a shadow) show what lies behind the window.
enum class Backdrop { opaque, clear };
QQuickView *makeView(QQmlEngine &engine, const QString &file, Backdrop backdrop = Backdrop::opaque);
} // namespace QmlViews
