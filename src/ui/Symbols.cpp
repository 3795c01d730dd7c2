/*
 * Lists the bundled symbols and serves images to QML, choosing between the application icon, the
 * desktop theme and the bundled set by the name in the id.
 */
#include "ui/Symbols.h"

#include <QDir>
#include <QFile>
#include <QIcon>

using namespace Qt::StringLiterals;

namespace Symbols {

QStringList names() {
    QStringList all;
    // Drops the four characters of ".svg".
    for (const QString &file : QDir(u":/symbols"_s).entryList({u"*.svg"_s}))
        all.append(file.chopped(4));
    return all;
}

QImage themeIcon(const QString &name, int pixels) {
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        return {};
    return icon.pixmap(QSize(pixels, pixels)).toImage();
}

} // namespace Symbols

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    // "gear?#ff0000" splits into "gear" and red; without a question mark the colour is empty,
    // hence invalid, and becomes black.
    QString name = id.section(u'?', 0, 0);
    QColor color(id.section(u'?', 1));
    if (!color.isValid())
        color = Qt::black;
    // The larger side counts, so giving one dimension is enough; with neither, 32 is used.
    int pixels = std::max(requestedSize.width(), requestedSize.height());
    if (pixels <= 0)
        pixels = 32;
    QImage image;
    if (name == u"app"_s)
        image = Symbols::appIcon(pixels);
    else if (name.startsWith(u"theme:"_s))
        image = Symbols::themeIcon(name.mid(6), pixels);
    else
        image = Symbols::render(name, color, pixels);
    if (size)
        *size = image.size();
    return image;
}
