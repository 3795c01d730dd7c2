// The program inside every demo bundle: a small window that names the app and its version, so
// that opening, quitting and updating can be tried without the real apps.
#include "platform/PropertyList.h"

#include <QApplication>
#include <QDir>
#include <QLabel>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QDir contents = QFileInfo(QCoreApplication::applicationFilePath()).absoluteDir();
    contents.cdUp();
    auto info = PropertyList::readTextDictionary(contents.filePath(u"Info.plist"_s))
                    .value_or(QHash<QString, QString>{});
    QString name = info.value(u"CFBundleName"_s, u"Demo-App"_s);
    QLabel label(u"<h2>"_s + name.toHtmlEscaped() + u"</h2><p>Version "_s +
                 info.value(u"CFBundleShortVersionString"_s).toHtmlEscaped() +
                 u"</p><p>Eine Demo-App aus dem Katalog der Quenlor Toolbox.</p>"_s);
    label.setAlignment(Qt::AlignCenter);
    label.setMargin(24);
    label.setWindowTitle(name);
    label.show();
    return app.exec();
}
