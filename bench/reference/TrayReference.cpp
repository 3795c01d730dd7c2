// The floor of a tray application: a Qt Widgets program that shows a tray icon. With --icon-shown
// it ends once the icon is shown and, like the tray with TOOLBOX_BENCH_T0, prints when that was.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <ctime>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap picture(22, 22);
    picture.fill(Qt::darkGray);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();
    if (argc > 1 && qstrcmp(argv[1], "--icon-shown") == 0) {
        if (long long start = qgetenv("TOOLBOX_BENCH_T0").toLongLong(); start > 0) {
            timespec now{}, cpu{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::fprintf(stderr, "mark\ttray icon drawn and shown\t%.2f\t%.2f\n",
                         double(now.tv_sec * 1000000000LL + now.tv_nsec - start) / 1e6,
                         double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6);
        }
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }
    return app.exec();
}
