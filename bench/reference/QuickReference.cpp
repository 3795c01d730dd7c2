// The floor of the toolkit: an empty Qt Quick window of the panel's size, its QML compiled into
// the binary like the toolbox's. With --first-frame it ends once it has been drawn; otherwise it
// stays until killed.
#include <QGuiApplication>
#include <QQuickView>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setSource(QUrl(u"qrc:/reference/Empty.qml"_s));
    if (argc > 1 && qstrcmp(argv[1], "--first-frame") == 0)
        QObject::connect(&view, &QQuickWindow::frameSwapped, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    view.show();
    return app.exec();
}
