/*
 * Finds an object's changed properties through Qt's meta-object system, comparing fresh readings
 * with those kept from the last round.
 */
#include "ui/PropertyNotifier.h"

#include <QMetaProperty>

PropertyNotifier::PropertyNotifier(QObject *owner) : m_owner(owner) {
    const QMetaObject *meta = owner->metaObject();
    // Starts at the class's own properties, so inherited ones such as objectName are not watched.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal() && !property.isConstant())
            m_watched.append({i, property.read(owner)});
    }
}

void PropertyNotifier::update() {
    const QMetaObject *meta = m_owner->metaObject();
    // Every new value is taken before the first signal, so that a slot reading another property
    // sees it current.
    QList<QMetaMethod> changed;
    for (Watched &watched : m_watched) {
        QMetaProperty property = meta->property(watched.property);
        QVariant now = property.read(m_owner);
        if (now == watched.last)
            continue;
        // Stored before any signal goes out, so an update() called from a slot does not report
        // this change again.
        watched.last = std::move(now);
        // Properties sharing one signal emit it once.
        if (!changed.contains(property.notifySignal()))
            changed.append(property.notifySignal());
    }
    for (const QMetaMethod &signal : changed)
        signal.invoke(m_owner, Qt::DirectConnection);
}
