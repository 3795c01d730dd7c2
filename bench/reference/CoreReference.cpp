// The floor of a command-line start: a Qt Core program that reads the given files and ends.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    qint64 bytes = 0;
    for (int i = 1; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        bytes += file.readAll().size();
    }
    std::printf("%lld\n", static_cast<long long>(bytes));
    return 0;
}
