#pragma once

#include <QObject>

class QQmlEngine;

// The controllers handed to a QML engine, for its instances of their QML singletons: each engine
// has its own, and the controllers belong to whoever made them, never to the engine.
namespace EngineControllers {
// Hands the objects (null ones are left out) to the engine, in place of any handed before.
void handOver(QQmlEngine &engine, const QList<QObject *> &controllers);
// The object of that type handed to the engine; null, with a warning, when none was.
QObject *handedOver(QQmlEngine *engine, const QMetaObject &type);
template <class T> T *handedOver(QQmlEngine *engine) {
    return static_cast<T *>(handedOver(engine, T::staticMetaObject));
}
} // namespace EngineControllers
