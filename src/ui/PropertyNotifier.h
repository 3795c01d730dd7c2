#pragma once

#include <QObject>
#include <QVariant>

// Keeps the notify signals of an object's properties true: `update()` reads every property that
// has a notify signal and emits the signal of each one whose value changed since the last
// reading, and no other. Objects whose properties derive from a shared state (the store) call
// it after that state changed, so that every property has its own signal and bindings to the
// others are not evaluated again.
class PropertyNotifier {
public:
    // Takes the first reading; call at the end of the owner's constructor.
    explicit PropertyNotifier(QObject *owner);
    void update();

private:
    struct Watched {
        int property;
        QVariant last;
    };
    QObject *m_owner;
    QList<Watched> m_watched;
};
