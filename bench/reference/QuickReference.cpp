// The floor of the toolkit: an empty Qt Quick window of the panel's size, its QML loaded from the
// binary's resources like the toolbox's. With --first-frame it ends once it has been drawn and,
// like the tray with TOOLBOX_BENCH_T0, prints when that was; otherwise it stays until killed.
#include <QGuiApplication>
#include <QQuickView>
#include <cstdio>
#include <ctime>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setSource(QUrl(u"qrc:/reference/Empty.qml"_s));
    if (argc > 1 && qstrcmp(argv[1], "--first-frame") == 0)
        QObject::connect(
            &view, &QQuickWindow::frameSwapped, &app,
            [] {
                if (long long start = qgetenv("TOOLBOX_BENCH_T0").toLongLong(); start > 0) {
                    timespec now{}, cpu{};
                    clock_gettime(CLOCK_MONOTONIC, &now);
                    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                    std::fprintf(stderr, "mark\tfirst frame drawn\t%.2f\t%.2f\n",
                                 double(now.tv_sec * 1000000000LL + now.tv_nsec - start) / 1e6,
                                 double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
                }
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
    view.show();
    return app.exec();
}
