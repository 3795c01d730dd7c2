// A plain window of another program, for the session tests: something else on the desktop that
// can take the keyboard from the panel when it is clicked.
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>

namespace {
class PlainWindow : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0x40, 0x60, 0x80));
    }
};
} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    PlainWindow window;
    window.setTitle(QStringLiteral("Andere App"));
    window.resize(400, 300);
    window.show();
    return app.exec();
}
