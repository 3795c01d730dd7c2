#include "support/BoundedWait.h"

#include <QtTest>

int runTests(QObject &test, int argc, char *argv[]) {
    try {
        return QTest::qExec(&test, argc, argv);
    } catch (const TaskTimedOut &) {
        // Qt Test has logged the failure and ended its run before passing the exception on.
        return 1;
    }
}

namespace BoundedWait {
void failTimedOut(std::chrono::milliseconds timeout, const std::source_location &where) {
    QByteArray message = "The awaited task did not finish within " + QByteArray::number(timeout.count()) +
                         " ms (in " + where.function_name() + ")";
    QTest::qFail(message.constData(), where.file_name(), int(where.line()));
    throw TaskTimedOut();
}
} // namespace BoundedWait
