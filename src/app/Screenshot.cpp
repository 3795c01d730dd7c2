#include "app/CommandLine.h"
#include "selfupdate/AppUpdater.h"
#include "ui/PanelController.h"
#include "ui/QmlViews.h"
#include "ui/SettingsController.h"
#include "ui/UpdateWindowController.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace CommandLine {

namespace {
const QStringList views{u"panel"_s, u"settings-general"_s, u"settings-install"_s, u"settings-about"_s};

void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

int screenshot(const QStringList &arguments, QTextStream &, QTextStream &err) {
    QString view = arguments.value(0);
    QString file = arguments.value(1);
    QString expand;
    if (qsizetype at = arguments.indexOf(u"--expand"_s); at >= 0)
        expand = arguments.value(at + 1);
    if (!views.contains(view) || !file.endsWith(u".png"_s, Qt::CaseInsensitive) ||
        (arguments.contains(u"--expand"_s) && (expand.isEmpty() || view != u"panel"_s))) {
        err << u"Aufruf: quenlor-toolbox screenshot panel|settings-general|settings-install|settings-about "
               u"DATEI.png [--expand ID]\n"_s;
        return usage;
    }

    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
    QCoro::waitFor(store.refresh());
    store.rescan();
    // No self-update runs here: the updater is made outside any bundle.
    auto options = AppUpdater::defaultOptions();
    options.executablePath.clear();
    AppUpdater updater(std::move(options));
    PanelController panel(&store, &updater);
    SettingsController settings(&store, &updater, SettingsController::defaultOptions());
    UpdateWindowController updateWindow(updater.controller()->updater());
    if (!expand.isEmpty()) {
        bool known = std::any_of(store.tools().begin(), store.tools().end(),
                                 [&](const CatalogTool &tool) { return tool.id == expand; });
        if (!known) {
            err << u"Unbekannte ID „"_s << expand << u"“.\n"_s;
            return usage;
        }
        panel.toggle(expand);
    }

    QQmlEngine engine;
    QmlViews::prepareEngine(engine, {{u"panel"_s, QVariant::fromValue(&panel)},
                                     {u"settings"_s, QVariant::fromValue(&settings)},
                                     {u"updateWindow"_s, QVariant::fromValue(&updateWindow)}});
    std::unique_ptr<QQuickView> window(
        QmlViews::makeView(engine, view == u"panel"_s ? u"Panel.qml"_s : u"Settings.qml"_s));
    if (!window) {
        err << u"Die Ansicht konnte nicht geladen werden.\n"_s;
        return failed;
    }
    if (view.startsWith(u"settings-"_s)) {
        int tab = views.indexOf(view) - 1;
        QMetaObject::invokeMethod(window->rootObject(), "showTab", Q_ARG(QVariant, tab));
    }
    window->show();
    // Icons load asynchronously; give them a moment before the picture is taken.
    settle(400);
    QImage image = window->grabWindow();
    if (image.isNull() || !image.save(file)) {
        err << u"Das Bild konnte nicht nach „"_s << file << u"“ geschrieben werden.\n"_s;
        return failed;
    }
    return success;
}

} // namespace CommandLine
