#include "ui/QmlViews.h"

#include "ui/Symbols.h"

#include <QQmlContext>
#include <QQuickStyle>

using namespace Qt::StringLiterals;

namespace QmlViews {

void prepareStyle() {
    // Qt's own variable still picks another style, for trying one out.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(u"Fusion"_s);
}

void prepareEngine(QQmlEngine &engine, const QVariantMap &objects) {
    engine.addImageProvider(u"symbol"_s, new SymbolImageProvider);
    for (auto it = objects.begin(); it != objects.end(); ++it)
        engine.rootContext()->setContextProperty(it.key(), it.value());
}

QQuickView *makeView(QQmlEngine &engine, const QString &file) {
    auto *view = new QQuickView(&engine, nullptr);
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
