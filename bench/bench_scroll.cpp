// The panel with a 1,000-entry catalogue, scrolled from the top to the end at 6,000 pixels a
// second (100 pixels a frame, a quick fling): the longest frame and the 99th percentile against
// the 16 ms of a 60 Hz display. A frame is timed from the scroll step to the end of its drawing.
#include "BenchSupport.h"
#include "store/ToolboxStore.h"
#include "support/StoreProbe.h"
#include "ui/PanelController.h"
#include "ui/QmlViews.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
QQuickItem *findList(QQuickItem *item) {
    if (item->inherits("QQuickListView"))
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findList(child))
            return found;
    return nullptr;
}
} // namespace

int main(int argc, char *argv[]) {
    QTemporaryDir root;
    Bench::isolate(root.path());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // A local source without icons: nothing goes to the network.
    QDir().mkpath(root.path() + u"/catalog"_s);
    Settings().setValue(u"sourceURL"_s, QString(root.path() + u"/catalog"_s));
    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
    store.start();
    CatalogTools tools;
    for (int i = 0; i < 1000; ++i) {
        QString id = u"app%1"_s.arg(i, 4, 10, QChar(u'0'));
        Release release{.name = u"App %1"_s.arg(i),
                        .tagline = u"Ein Werkzeug für Aufgabe %1."_s.arg(i),
                        .version = u"1.%1"_s.arg(i % 10),
                        .file = id + u".zip"_s,
                        .sha256 = QString(64, u'a')};
        tools.append({id, release, std::nullopt, std::nullopt});
    }
    StoreProbe::setTools(store, tools);
    PanelController panel(&store, nullptr);
    QQmlEngine engine;
    QmlViews::prepareEngine(engine, {.panel = &panel});
    std::unique_ptr<QQuickView> view(QmlViews::makeView(engine, u"Panel.qml"_s));
    if (!view)
        Bench::fail(u"the panel did not load"_s);
    view->show();

    QList<double> frames;
    QElapsedTimer frame;
    QQuickItem *list = nullptr;
    bool done = false;
    auto step = [&] {
        if (!list && !(list = findList(view->rootObject())))
            Bench::fail(u"no list in the panel"_s);
        double end = list->property("contentHeight").toDouble() - list->height() +
                     list->property("originY").toDouble();
        double at = list->property("contentY").toDouble();
        if (at >= end - 0.5) {
            done = true;
            QCoreApplication::quit();
            return;
        }
        frame.start();
        list->setProperty("contentY", std::min(end, at + 100));
        view->update();
    };
    bool first = true;
    QObject::connect(
        view.get(), &QQuickWindow::frameSwapped, &app,
        [&] {
            if (done)
                return;
            if (!first)
                frames.append(frame.nsecsElapsed() / 1e6);
            first = false;
            // The next step comes on the next turn, as a display's next vertical blank would.
            QTimer::singleShot(0, &app, step);
        },
        Qt::QueuedConnection);
    QTimer::singleShot(180000, &app, [] { Bench::fail(u"scrolling did not end within 3 minutes"_s); });
    app.exec();
    if (frames.size() < 100)
        Bench::fail(u"only %1 frames drawn"_s.arg(frames.size()));

    std::sort(frames.begin(), frames.end());
    Bench::report(u"1000-entry panel scrolled to the end, longest frame"_s, frames.last(), u"ms"_s,
                  u"60 Hz frame"_s, 16, u"value<=16"_s);
    Bench::report(u"  99th percentile of its %1 frames"_s.arg(frames.size()),
                  frames[frames.size() * 99 / 100], u"ms"_s, u"60 Hz frame"_s, 16);
    return 0;
}
