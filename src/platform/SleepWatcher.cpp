/*
 * Passes on logind's signal, which comes with true before sleep and false afterwards, only in the
 * second case.
 */
#include "platform/SleepWatcher.h"

#include <QDBusConnection>

using namespace Qt::StringLiterals;

SleepWatcher::SleepWatcher(bool useSystemBus, QObject *parent) : QObject(parent) {
    if (!useSystemBus)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    // The slot is looked up by its text at run time: renaming it breaks this unnoticed by the
    // compiler.
    bus.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this, SLOT(prepareForSleep(bool)));
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    if (!sleeping)
        Q_EMIT woke();
}
