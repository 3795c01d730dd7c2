/*
 * Draws one of the app's views and saves it as a PNG. The arguments are checked first, then a
 * store and an updater are filled and waited for, the controllers are built on them, and the
 * options are applied to that state before any QML is loaded. The view is then shown, given time
 * to settle, and grabbed. Wrong arguments and unsuitable ids end with `usage`, a view that does
 * not load or a picture that cannot be written with `failed`.
 */
#include "app/CommandLine.h"
#include "selfupdate/AppUpdater.h"
#include "ui/PanelController.h"
#include "ui/QmlViews.h"
#include "ui/SettingsController.h"
#include "ui/UpdateWindowController.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QPalette>
#include <QQuickItem>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace CommandLine {

namespace {
// The order counts: screenshot() derives the settings tab from the position here, so the settings
// views stay together, in the order of their tabs, right after the panel.
const QStringList views{u"panel"_s, u"settings-general"_s, u"settings-install"_s, u"settings-about"_s,
                        u"update-window"_s};
// Options that take a value, and those that only the panel knows.
const QStringList valued{u"--expand"_s, u"--confirm"_s, u"--notice"_s, u"--progress"_s, u"--scale"_s};
// A subset of `valued`: an option listed here alone would be refused as unknown. --scale is
// missing because it goes with every view.
const QStringList panelOnly{u"--expand"_s, u"--confirm"_s, u"--notice"_s, u"--progress"_s};

// Waits in an event loop of its own instead of sleeping, so that timers, loading and drawing go on
// meanwhile.
void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QString usageLine() {
    return u"Aufruf: quenlor-toolbox screenshot panel|settings-general|settings-install|settings-about|"
           u"update-window DATEI.png [--expand ID] [--confirm ID] [--notice TEXT] [--progress ID:PROZENT] "
           u"[--dark] [--scale 1|2]\n"_s;
}

// A dark palette like a dark desktop theme's, to look at the views in dark.
QPalette darkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    dark.setColor(QPalette::WindowText, QColor(0xec, 0xec, 0xec));
    dark.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x21));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x36));
    dark.setColor(QPalette::Text, QColor(0xec, 0xec, 0xec));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3d));
    dark.setColor(QPalette::ButtonText, QColor(0xec, 0xec, 0xec));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3d));
    dark.setColor(QPalette::ToolTipText, QColor(0xec, 0xec, 0xec));
    dark.setColor(QPalette::PlaceholderText, QColor(0x8a, 0x8a, 0x8e));
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
        dark.setColor(QPalette::Disabled, role, dark.color(QPalette::Active, role));
    // These come after the general colours: setColor() without a group writes all groups and would
    // replace the grey again.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return dark;
}

// Waits until the update window shows the outcome of the check, at most a few seconds.
void waitForCheck(SelfUpdater &framework) {
    // 100 rounds of 50 ms make about 5 seconds; after that the picture shows whatever stage was
    // reached. Any stage but `checking` ends the wait at once, so the check has to be started
    // before the call.
    for (int round = 0; round < 100 && framework.session().stage == SelfUpdater::Stage::checking; ++round)
        settle(50);
}
} // namespace

// Runs before the application exists, as Qt reads the scale factor when it starts. It reports no
// errors: a missing or odd value, such as `--scale 3`, gives "2" here and is refused later by
// screenshot().
QByteArray screenshotScale(const QStringList &arguments) {
    qsizetype at = arguments.indexOf(u"--scale"_s);
    QString scale = at >= 0 ? arguments.value(at + 1) : QString();
    return scale == u"1"_s ? "1" : "2";
}

// Expects the arguments without the program's name and the command, so that the view comes first
// and the file second, and a QApplication that already exists.
int screenshot(const QStringList &arguments, QTextStream &, QTextStream &err) {
    QString view = arguments.value(0);
    QString file = arguments.value(1);
    QMap<QString, QString> options;
    bool dark = false;
    // value() gives an empty string for a missing argument, so a call without view or file fails
    // here too. The suffix matters later: save() takes the image format from it.
    bool wrong = !views.contains(view) || !file.endsWith(u".png"_s, Qt::CaseInsensitive);
    for (qsizetype at = 2; at < arguments.size() && !wrong; ++at) {
        const QString &option = arguments.at(at);
        if (option == u"--dark"_s) {
            dark = true;
        } else if (valued.contains(option) && at + 1 < arguments.size() && !arguments.at(at + 1).isEmpty() &&
                   !options.contains(option)) {
            // Stepping `at` consumes the value, so `--notice --dark` shows the text "--dark" and
            // leaves the palette alone. A valued option given twice, without a value or with an
            // empty one goes to the branch below.
            options.insert(option, arguments.at(++at));
        } else {
            wrong = true;
        }
        if (panelOnly.contains(option) && view != u"panel"_s)
            wrong = true;
    }
    QString scale = options.value(u"--scale"_s, u"2"_s);
    if (scale != u"1"_s && scale != u"2"_s)
        wrong = true;
    QString progressId;
    double fraction = 0;
    if (options.contains(u"--progress"_s)) {
        QString value = options.value(u"--progress"_s);
        // Split at the last colon, so an id may contain colons itself: "a:b:40" gives the id "a:b"
        // and 40 percent, a fraction of 0.4. Without a colon the id is empty and the value is
        // refused.
        progressId = value.section(u':', 0, -2);
        bool number = false;
        int percent = value.section(u':', -1).toInt(&number);
        if (progressId.isEmpty() || !number || percent < 0 || percent > 100)
            wrong = true;
        fraction = percent / 100.0;
    }
    // Mistakes in the arguments alone end here, before the store is started; whether an id exists
    // can be told only once the catalogue is there.
    if (wrong) {
        err << usageLine();
        return usage;
    }
    if (dark)
        QApplication::setPalette(darkPalette());

    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});

    store.start();
    // Blocks until the refresh is done, as the ids are looked up in its result below.
    QCoro::waitFor(store.refresh());
    store.rescan();
    // The panel and the update window check the configured feed: a newer build there shows as
    // the panel's banner and in the update window. Nothing is ever installed from here. The
    // settings show the toolbox as it runs, outside a bundle.
    auto updaterOptions = AppUpdater::defaultOptions();
    updaterOptions.executablePath.clear();
    AppUpdater updater(std::move(updaterOptions));
    SelfUpdater *framework = updater.controller()->updater();
    // The update window follows the visible check through its stages, the panel needs just the
    // result of a background one, and the settings views start none.
    if (view == u"update-window"_s) {
        framework->start();
        framework->checkForUpdates();
        waitForCheck(*framework);
    } else if (view == u"panel"_s) {
        framework->start();
        QCoro::waitFor(framework->checkInBackground());
    }
    // The controllers hold pointers to the store and the updater, so they are declared after them
    // and destroyed before them.
    PanelController panel(&store, &updater);
    SettingsController settings(&store, &updater, SettingsController::defaultOptions());
    UpdateWindowController updateWindow(framework);

    auto known = [&](const QString &id) {
        return std::any_of(store.tools().begin(), store.tools().end(),
                           [&](const CatalogTool &tool) { return tool.id == id; });
    };
    // An empty id means that the option was not given, as empty values were refused above.
    for (const QString &option : {u"--expand"_s, u"--confirm"_s}) {
        QString id = options.value(option);
        if (!id.isEmpty() && !known(id)) {
            err << u"Unbekannte ID „"_s << id << u"“.\n"_s;
            return usage;
        }
    }
    if (!progressId.isEmpty() && !known(progressId)) {
        err << u"Unbekannte ID „"_s << progressId << u"“.\n"_s;
        return usage;
    }
    if (QString id = options.value(u"--expand"_s); !id.isEmpty())
        panel.toggle(id);
    if (QString id = options.value(u"--confirm"_s); !id.isEmpty()) {
        if (!store.installed().contains(id)) {
            err << u"„"_s << id << u"“ ist nicht installiert; nur installierte Apps fragen nach.\n"_s;
            return usage;
        }
        panel.perform(id, int(RowPresenter::Command::uninstall));
    }
    if (!progressId.isEmpty())
        store.operations().showPhase(progressId, Phase::downloading(fraction));
    if (options.contains(u"--notice"_s))
        store.show(options.value(u"--notice"_s), true);
    // Comes after all the options, so that the rows are built from the state they set.
    panel.rebuild();

    // Declared after the controllers and before the window: on return the window goes first, then
    // the engine, and the controllers that the QML uses outlive both.
    QQmlEngine engine;
    QmlViews::prepareEngine(engine, {.panel = &panel, .settings = &settings, .updateWindow = &updateWindow});
    QString source = view == u"panel"_s           ? u"Panel.qml"_s
                     : view == u"update-window"_s ? u"UpdateWindow.qml"_s
                                                  : u"Settings.qml"_s;
    std::unique_ptr<QQuickView> window(QmlViews::makeView(engine, source));
    if (!window) {
        err << u"Die Ansicht konnte nicht geladen werden.\n"_s;
        return failed;
    }
    if (view.startsWith(u"settings-"_s)) {
        // "settings-general" is at position 1 and gives tab 0, "settings-about" at 3 gives tab 2.
        int tab = views.indexOf(view) - 1;
        // A function declared in QML without types takes its arguments as QVariant; with a plain
        // int the call would not find it.
        QMetaObject::invokeMethod(window->rootObject(), "showTab", Q_ARG(QVariant, tab));
    }
    window->show();
    if (view == u"panel"_s)
        QMetaObject::invokeMethod(window->rootObject(), "focusSearch");
    // Icons load asynchronously; give them a moment before the picture is taken.
    settle(400);
    QImage image = window->grabWindow();
    // A failed grab gives a null image, which is reported like a file that cannot be written.
    if (image.isNull() || !image.save(file)) {
        err << u"Das Bild konnte nicht nach „"_s << file << u"“ geschrieben werden.\n"_s;
        return failed;
    }
    return success;
}

} // namespace CommandLine
