#include "app/TrayClick.h"

#include <QDBusMessage>
#include <QVariant>

using namespace Qt::StringLiterals;

// Qt calls each hook added here with every message that arrives, on the main thread, before the
// message is delivered (QtDBus exports it for its tests and tools; no header declares it).
QT_BEGIN_NAMESPACE
extern Q_DBUS_EXPORT void qDBusAddSpyHook(void (*)(const QDBusMessage &));
QT_END_NAMESPACE

namespace TrayClick {

namespace {
std::optional<QPoint> lastClick;

void spy(const QDBusMessage &message) {
    if (message.type() != QDBusMessage::MethodCallMessage ||
        message.interface() != u"org.kde.StatusNotifierItem"_s)
        return;
    const QString member = message.member();
    if (member != u"Activate"_s && member != u"SecondaryActivate"_s && member != u"ContextMenu"_s)
        return;
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 2)
        return;
    bool xOk = false;
    bool yOk = false;
    QPoint at(arguments.at(0).toInt(&xOk), arguments.at(1).toInt(&yOk));
    lastClick = xOk && yOk && !at.isNull() ? std::optional(at) : std::nullopt;
}
} // namespace

void follow() {
    static bool added = false;
    if (!added)
        qDBusAddSpyHook(spy);
    added = true;
}

std::optional<QPoint> last() {
    return lastClick;
}

} // namespace TrayClick
