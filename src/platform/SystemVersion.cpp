/*
 * Takes the first run of digits from the override or else from the kernel's release, so "6.8.0"
 * gives 6. Text without digits, a number too large for qint64 and a failed uname all give 0. The
 * override is read afresh on each call.
 */
#include "platform/SystemVersion.h"

#include <QRegularExpression>
#include <QString>
#include <sys/utsname.h>

using namespace Qt::StringLiterals;

namespace {
qint64 leadingNumber(const QString &text) {
    static const QRegularExpression digits(u"\\d+"_s);
    auto match = digits.match(text);
    bool ok = false;
    qint64 value = match.hasMatch() ? match.captured().toLongLong(&ok) : 0;
    return ok ? value : 0;
}
} // namespace

qint64 SystemVersion::major() {
    QString override = qEnvironmentVariable("TOOLBOX_OS_VERSION");
    if (!override.trimmed().isEmpty())
        return leadingNumber(override);
    // The running kernel's release does not change: it is read once.
    static const qint64 running = [] {
        utsname name{};
        return uname(&name) == 0 ? leadingNumber(QString::fromLatin1(name.release)) : 0;
    }();
    return running;
}
