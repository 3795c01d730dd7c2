#include "ui/QmlViews.h"

#include "ui/Symbols.h"

#include <QFileInfo>
#include <QIcon>
#include <QQmlContext>
#include <QQuickStyle>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace QmlViews {

void prepareStyle() {
    // Qt's own variable still picks another style, for trying one out.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(u"Fusion"_s);
}

void prepareEngine(QQmlEngine &engine, const QVariantMap &objects) {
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
    for (auto it = objects.begin(); it != objects.end(); ++it)
        engine.rootContext()->setContextProperty(it.key(), it.value());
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
    view->setSource(QUrl(u"qrc:/qml/"_s + file));
    if (view->status() != QQuickView::Ready) {
        for (const auto &error : view->errors())
            qWarning().noquote() << error.toString();
        delete view;
        return nullptr;
    }
    return view;
}

} // namespace QmlViews
