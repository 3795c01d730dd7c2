#include "ui/QmlViews.h"

#include "ui/EngineControllers.h"
#include "ui/IconImages.h"
#include "ui/PanelController.h"
#include "ui/SettingsController.h"
#include "ui/Symbols.h"
#include "ui/UiLog.h"
#include "ui/UpdateWindowController.h"

#include <QFileInfo>
#include <QIcon>
#include <QQuickItem>
#include <QScreen>
#include <QStandardPaths>
#include <memory>

// Made by the QML modules' build: each registers its types when the module is first imported.
void qml_register_types_Quenlor_Toolbox();
void qml_register_types_Quenlor_Controllers();

using namespace Qt::StringLiterals;

namespace QmlViews {

QUrl moduleUrl() {
    return QUrl(u"qrc:/qt/qml/Quenlor/Toolbox/"_s);
}

void prepareEngine(QQmlEngine &engine, Controllers controllers) {
    prepareModules(engine);
    handOver(engine, controllers);
}

void prepareModules(QQmlEngine &engine) {
    // The modules lie in static libraries: taking their registrations' addresses keeps them linked.
    volatile auto viewTypes = &qml_register_types_Quenlor_Toolbox;
    volatile auto controllerTypes = &qml_register_types_Quenlor_Controllers;
    Q_UNUSED(viewTypes);
    Q_UNUSED(controllerTypes);
    engine.addImportPath(u"qrc:/qt/qml"_s);
    // A bare session names no icon theme and may not search the desktop's icon folders; the
    // generic application icon comes from there.
    QStringList searchPaths = QIcon::themeSearchPaths();
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (!searchPaths.contains(data + u"/icons"_s))
            searchPaths.append(data + u"/icons"_s);
    QIcon::setThemeSearchPaths(searchPaths);
    if ((QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor"_s) &&
        QFileInfo::exists(u"/usr/share/icons/Adwaita/index.theme"_s))
        QIcon::setThemeName(u"Adwaita"_s);
    engine.addImageProvider(u"symbol"_s, new SymbolImageProvider);
    engine.addImageProvider(u"icon"_s, new IconImageProvider);
}

void handOver(QQmlEngine &engine, Controllers controllers) {
    EngineControllers::handOver(engine, {controllers.panel, controllers.settings, controllers.updateWindow});
}

std::unique_ptr<QQmlComponent> compileAhead(QQmlEngine &engine, const QString &file) {
    return std::make_unique<QQmlComponent>(&engine, moduleUrl().resolved(QUrl(file)),
                                           QQmlComponent::Asynchronous);
}

QQuickView *makeView(QQmlEngine &engine, const QString &file, Backdrop backdrop) {
    auto *view = new QQuickView(&engine, nullptr);
    if (backdrop == Backdrop::clear) {
        QSurfaceFormat format = view->format();
        format.setAlphaBufferSize(8);
        view->setFormat(format);
        view->setColor(Qt::transparent);
    }
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setSource(moduleUrl().resolved(QUrl(file)));
    if (view->status() != QQuickView::Ready) {
        for (const auto &error : view->errors())
            qCWarning(uiLog).noquote() << error.toString();
        delete view;
        return nullptr;
    }
    return view;
}

void keepWithinWorkArea(QQuickView *view) {
    auto fit = [view] {
        QScreen *screen = view->screen();
        if (!screen || !view->rootObject())
            return;
        // The window manager's frame is known once the window has been shown; until then a title
        // bar and border of a usual size are kept free.
        QMargins frame = view->frameMargins();
        int decoration = frame.isNull() ? 40 : frame.top() + frame.bottom();
        view->rootObject()->setProperty("maximumHeight", screen->availableGeometry().height() - decoration);
    };
    auto workArea = std::make_shared<QMetaObject::Connection>();
    auto follow = [view, fit, workArea](QScreen *screen) {
        QObject::disconnect(*workArea);
        if (screen)
            *workArea = QObject::connect(screen, &QScreen::availableGeometryChanged, view, fit);
        fit();
    };
    QObject::connect(view, &QWindow::screenChanged, view, follow);
    QObject::connect(view, &QWindow::visibleChanged, view, [fit](bool visible) {
        if (visible)
            fit();
    });
    follow(view->screen());
}

} // namespace QmlViews
