/*
 * Keeps a list of controllers as a child object of a QML engine and finds one again by its type.
 * The list dies with its engine; the controllers do not.
 */
#include "ui/EngineControllers.h"

#include "ui/UiLog.h"

#include <QPointer>
#include <QQmlEngine>

namespace EngineControllers {

namespace {
// The controllers an engine was given, kept as its child.
class HandedOver : public QObject {
    Q_OBJECT

public:
    HandedOver(QQmlEngine *engine, const QList<QObject *> &controllers) : QObject(engine) {
        for (QObject *controller : controllers)
            if (controller)
                objects.append(controller);
    }
    // A controller destroyed early turns null here, and handedOver() passes over it.
    QList<QPointer<QObject>> objects;
};

HandedOver *handedOverTo(QQmlEngine *engine) {
    return engine->findChild<HandedOver *>(QString(), Qt::FindDirectChildrenOnly);
}
} // namespace

void handOver(QQmlEngine &engine, const QList<QObject *> &controllers) {
    // Goes first, so that handedOverTo() can find only one list per engine; deleting null does
    // nothing.
    delete handedOverTo(&engine);
    new HandedOver(&engine, controllers);
}

QObject *handedOver(QQmlEngine *engine, const QMetaObject &type) {
    if (HandedOver *given = handedOverTo(engine))
        for (QObject *object : std::as_const(given->objects))
            if (object && object->metaObject()->inherits(&type)) {
                // Without this the engine would delete the singleton instance it is given.
                QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
                return object;
            }
    qCWarning(uiLog) << "No" << type.className() << "was handed to the QML engine.";
    return nullptr;
}

} // namespace EngineControllers

#include "EngineControllers.moc"
