#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr int barHeight = 30;
const QSize screenSize(1280, 800);

// The bounding box of the pixels of `image` inside `area` whose colour differs from `background`.
QRect differing(const QImage &image, const QRect &area, QRgb background) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if ((line[x] & 0xffffff) != (background & 0xffffff))
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// Hands a folder and everything in it to `uid`.
bool handOver(const QString &folder, uid_t uid, gid_t gid) {
    bool ok = ::lchown(QFile::encodeName(folder).constData(), uid, gid) == 0;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        ok = ::lchown(QFile::encodeName(it.next()).constData(), uid, gid) == 0 && ok;
    return ok;
}

// Every window the compositor manages whose app_id or title is the toolbox's.
void collectToolboxNodes(const QJsonObject &node, QJsonArray &found) {
    if (node.value(u"app_id"_s).toString() == u"de.quenlor.toolbox"_s ||
        node.value(u"name"_s).toString().startsWith(u"Quenlor Toolbox"_s))
        found.append(node);
    for (const char *key : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : node.value(QLatin1String(key)).toArray())
            collectToolboxNodes(child.toObject(), found);
}
} // namespace

// What a desktop session under test has: a private runtime folder and D-Bus session, the tray
// started in it, and the StatusNotifier item the tray registered, to click as a host does.
class Session {
protected:
    QTemporaryDir runtime;
    QProcessEnvironment environment;
    QProcess bus;
    QProcess tray;
    std::optional<QDBusConnection> session;
    QString busAddress;
    QString itemService;
    QString itemPath;
    QRect icon;
    // Set to run the session's programs as another user.
    std::optional<std::pair<uid_t, gid_t>> sessionUser;

    void launch(QProcess &process, const QString &program, const QStringList &arguments) {
        process.setProcessEnvironment(environment);
        if (sessionUser)
            process.start(u"setpriv"_s, QStringList{u"--reuid=%1"_s.arg(sessionUser->first),
                                                    u"--regid=%1"_s.arg(sessionUser->second),
                                                    u"--clear-groups"_s, u"--"_s, program} +
                                            arguments);
        else
            process.start(program, arguments);
    }
    void start(QProcess &process, const QString &program, const QStringList &arguments) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        launch(process, program, arguments);
        QVERIFY2(process.waitForStarted(), qPrintable(program));
    }
    static void stop(QProcess &process) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // A private runtime folder and a D-Bus session in it; no display yet.
    void startBus() {
        QVERIFY(runtime.isValid());
        // The runtime folder is the session's own, private as a login's is.
        QVERIFY(
            QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SWAYSOCK", "I3SOCK"})
            environment.remove(QLatin1String(name));
        environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        busAddress = u"unix:path="_s + runtime.filePath(u"bus"_s);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
        // The session's bus lets the test in too, which may run as another user (root). Without
        // the rule on receiving, a bus of another user than root drops every reply.
        writeFile(runtime.filePath(u"bus.conf"_s),
                  u"<busconfig><type>session</type><listen>%1</listen><auth>EXTERNAL</auth>"
                  "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
                  "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>"_s.arg(busAddress)
                      .toUtf8());
        if (sessionUser)
            QVERIFY(handOver(runtime.path(), sessionUser->first, sessionUser->second));
        start(bus, u"dbus-daemon"_s, {u"--nofork"_s, u"--config-file="_s + runtime.filePath(u"bus.conf"_s)});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime.filePath(u"bus"_s)), 10000);
    }
    // A call on the session's bus, made as the session's user; the reply as dbus-send prints it.
    QString dbus(const QStringList &arguments) {
        QProcess send;
        launch(send, u"dbus-send"_s, QStringList{u"--session"_s, u"--print-reply"_s} + arguments);
        // The events go on meanwhile: the call may be for a watcher this process serves itself.
        QDeadlineTimer deadline(10000);
        while (send.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(5);
        return QString::fromUtf8(send.readAllStandardOutput());
    }
    // Starts the tray and waits until it registered its item with the host's watcher.
    void startTray() {
        QTRY_VERIFY_WITH_TIMEOUT(
            dbus({u"--dest=org.freedesktop.DBus"_s, u"/"_s, u"org.freedesktop.DBus.NameHasOwner"_s,
                  u"string:org.kde.StatusNotifierWatcher"_s})
                .contains(u"boolean true"_s),
            20000);
        start(tray, QString::fromLocal8Bit(qgetenv("TOOLBOX_CLI")), {});
        // The reply holds the items as quoted strings: "service/path", or the service alone.
        QRegularExpression quoted(u"string \"([^\"]+)\""_s);
        QString item;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(item = quoted
                         .match(dbus({u"--dest=org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
                                      u"org.freedesktop.DBus.Properties.Get"_s,
                                      u"string:org.kde.StatusNotifierWatcher"_s,
                                      u"string:RegisteredStatusNotifierItems"_s}))
                         .captured(1))
                 .isEmpty(),
            20000);
        const qsizetype slash = item.indexOf(u'/');
        itemService = slash < 0 ? item : item.left(slash);
        itemPath = slash < 0 ? u"/StatusNotifierItem"_s : item.mid(slash);
    }
    // Another program's window, on the session's display (`platform`: "wayland" or "xcb").
    void startPlainWindow(QProcess &process, const QString &platform) {
        QProcessEnvironment plain = environment;
        plain.insert(u"QT_QPA_PLATFORM"_s, platform);
        process.setProcessEnvironment(plain);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList command{QStringLiteral(PLAIN_WINDOW)};
        if (sessionUser)
            command = QStringList{u"--reuid=%1"_s.arg(sessionUser->first),
                                  u"--regid=%1"_s.arg(sessionUser->second), u"--clear-groups"_s, u"--"_s} +
                      command;
        process.start(sessionUser ? u"setpriv"_s : command.takeFirst(), command);
        QVERIFY(process.waitForStarted());
    }
    void stopAll(std::initializer_list<QProcess *> processes) {
        stop(tray);
        for (QProcess *process : processes)
            stop(*process);
        stop(bus);
    }
    // The panel is where it belongs: whole on the screen, its top right corner within 48 px of
    // the icon's bottom right corner.
    void verifyAtIcon(const QRect &shown) {
        QVERIFY(QRect(QPoint(0, 0), screenSize).contains(shown));
        QPoint corner = shown.topRight() - icon.bottomRight();
        QVERIFY2(std::abs(corner.x()) <= 48 && std::abs(corner.y()) <= 48,
                 qPrintable(u"Leiste bei %1,%2, Symbol bei %3,%4"_s.arg(shown.right())
                                .arg(shown.top())
                                .arg(icon.right())
                                .arg(icon.bottom())));
    }
    void activate(QPoint at) {
        QVERIFY(!dbus({u"--dest="_s + itemService, itemPath, u"org.kde.StatusNotifierItem.Activate"_s,
                       u"int32:%1"_s.arg(at.x()), u"int32:%1"_s.arg(at.y())})
                     .isEmpty());
    }
};

// The tray in a real Wayland session: sway without a screen (headless, drawn in software) and
// waybar as the StatusNotifier host, on a D-Bus session of its own. The icon is clicked as
// waybar clicks it (Activate with the place of the click); screenshots show where the panel is.
class WaylandSession : public QObject, Session {
    Q_OBJECT

    QProcess compositor;
    QProcess keyboard;

    QImage screenshot() {
        QProcess grim;
        launch(grim, u"grim"_s, {u"-t"_s, u"png"_s, u"-"_s});
        if (!grim.waitForFinished(10000) || grim.exitCode() != 0)
            return {};
        return QImage::fromData(grim.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
    }
    QByteArray swaymsg(const QStringList &arguments) {
        QProcess message;
        launch(message, u"swaymsg"_s, arguments);
        message.waitForFinished(10000);
        return message.readAllStandardOutput();
    }
    // The panel: what differs from the desktop's background below the bar.
    QRect panelIn(const QImage &shot) {
        if (shot.size() != screenSize)
            return {};
        const QRgb desktop = shot.pixel(2, shot.height() - 2);
        return differing(shot, QRect(0, barHeight, shot.width(), shot.height() - barHeight), desktop);
    }
    QRect panel() { return panelIn(screenshot()); }
    void press(const QString &key) {
        QProcess type;
        launch(type, u"wtype"_s, {u"-k"_s, key});
        QVERIFY(type.waitForFinished(10000));
    }
    // A click of the left button at `at`, by a virtual pointer: the session has no pointer device.
    void click(QPoint at) {
        QProcess pointer;
        pointer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launch(pointer, QStringLiteral(VIRTUAL_POINTER), {QString::number(at.x()), QString::number(at.y())});
        QVERIFY(pointer.waitForFinished(10000));
        QCOMPARE(pointer.exitCode(), 0);
    }
    // The panel is open, whole, where it belongs and drawn by no one but us.
    void verifyPanelAtIcon() {
        QRect shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = panel()).size() == QSize(380, 680), 20000);
        verifyAtIcon(shown);
        // Not one of the compositor's windows: never tiled, maximised or given a title bar.
        QJsonArray windows;
        collectToolboxNodes(QJsonDocument::fromJson(swaymsg({u"-t"_s, u"get_tree"_s})).object(), windows);
        QVERIFY2(windows.isEmpty(), QJsonDocument(windows).toJson().constData());
    }

private Q_SLOTS:
    void initTestCase() {
        for (const QString &tool :
             {u"sway"_s, u"swaymsg"_s, u"waybar"_s, u"grim"_s, u"wtype"_s, u"dbus-daemon"_s, u"setpriv"_s})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + u" ist nicht installiert (scripts/install-deps)"_s));
        writeFile(runtime.filePath(u"sway.conf"_s),
                  u"output HEADLESS-1 resolution %1x%2 scale 1\n"
                  // Windows without title bars: another window is one plain colour to tell the
                  // panel from.
                  "default_border none\n"
                  "exec waybar -c %3/waybar.json -s %3/waybar.css\n"_s.arg(screenSize.width())
                      .arg(screenSize.height())
                      .arg(runtime.path())
                      .toUtf8());
        writeFile(runtime.filePath(u"waybar.json"_s),
                  QByteArray(R"({"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"],)"
                             R"( "tray": {"icon-size": 20, "spacing": 8}})"));
        writeFile(runtime.filePath(u"waybar.css"_s),
                  "* { border: none; border-radius: 0; margin: 0; min-height: 0; }\n"
                  "window#waybar { background: #102030; }\n#tray { padding: 0 6px; }\n");

        // sway refuses to run as root: as root (CI), the whole session runs as "nobody", as a
        // user's would, and the test only looks on.
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            QVERIFY(nobody);
            sessionUser = std::pair(nobody->pw_uid, nobody->pw_gid);
            // The session's folders and the toolbox's home become that user's.
            QVERIFY(handOver(runtime.path(), nobody->pw_uid, nobody->pw_gid));
            QVERIFY(handOver(testEnvironment().root(), nobody->pw_uid, nobody->pw_gid));
        }
        startBus();
        environment.insert(u"WLR_BACKENDS"_s, u"headless"_s);
        environment.insert(u"WLR_RENDERER"_s, u"pixman"_s);
        environment.insert(u"WLR_LIBINPUT_NO_DEVICES"_s, u"1"_s);
        start(compositor, u"sway"_s, {u"-c"_s, runtime.filePath(u"sway.conf"_s)});
        QString socket;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(socket = QDir(runtime.path()).entryList({u"wayland-?"_s}, QDir::System).value(0)).isEmpty(),
            10000);
        environment.insert(u"WAYLAND_DISPLAY"_s, socket);
        QString ipc;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(ipc = QDir(runtime.path()).entryList({u"sway-ipc.*.sock"_s}, QDir::System).value(0)).isEmpty(),
            10000);
        environment.insert(u"SWAYSOCK"_s, runtime.filePath(ipc));
        // A keyboard for the whole session (a headless compositor has none): without one nothing
        // ever has the keyboard. It waits, pressing nothing, until it is stopped.
        start(keyboard, u"wtype"_s, {u"-s"_s, u"3600000"_s, u"-k"_s, u"F13"_s});

        startTray();
        // The icon as waybar draws it: what differs from the bar's colour.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QImage shot = screenshot();
                if (shot.size() != screenSize)
                    return false;
                icon = differing(shot, QRect(0, 0, shot.width(), barHeight), shot.pixel(1, 1));
                return icon.width() >= 12 && icon.height() >= 12;
            }(),
            20000);
        QVERIFY2(icon.left() > screenSize.width() / 2, "Das Symbol steht rechts in der Leiste");
    }

    void cleanupTestCase() { stopAll({&keyboard, &compositor}); }

    // A click on the icon opens the panel at it, with the keyboard; Escape closes it.
    void aClickOpensThePanelAtTheIconAndEscapeClosesIt() {
        QVERIFY(!panel().isValid());
        activate(icon.center());
        verifyPanelAtIcon();
        press(u"Escape"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isValid(), 10000);
    }

    // A second click opens it again, in the same place, with the keyboard (typing searches and
    // Escape clears the search first); a click on the icon of the open panel closes it.
    void aSecondClickReopensAndAThirdCloses() {
        activate(icon.center());
        verifyPanelAtIcon();
        const QImage before = screenshot();
        press(u"x"_s);
        QTRY_VERIFY_WITH_TIMEOUT(screenshot().copy(panel()) != before.copy(panel()), 10000);
        activate(icon.center());
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isValid(), 10000);
    }

    // A click on another window takes the keyboard from the open panel, which closes; a click
    // inside the panel does not; the next click on the icon opens it again.
    void aClickElsewhereClosesIt() {
        QProcess other;
        startPlainWindow(other, u"wayland"_s);
        QTRY_VERIFY_WITH_TIMEOUT(swaymsg({u"-t"_s, u"get_tree"_s}).contains("\"Andere App\""), 10000);
        activate(icon.center());
        verifyPanelAtIcon();
        const QRect shown = panel();
        click(shown.center());
        QTest::qWait(500);
        QCOMPARE(panel(), shown);
        // Bottom left, on the other window (it fills the screen below the bar), far from the panel.
        click(QPoint(200, 600));
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isValid(), 10000);
        // A click on the icon right after a focus loss is the click that took the focus: it
        // leaves the panel closed. A moment later, the next one opens it.
        QTest::qWait(300);
        activate(icon.center());
        verifyPanelAtIcon();
        // The search typed before is kept: the first Escape clears it, the second closes.
        press(u"Escape"_s);
        press(u"Escape"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isValid(), 10000);
        stop(other);
    }
};

// The StatusNotifier host's side that an item talks to, for a session without a tray program.
class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message) {
        m_items.append(service.startsWith(u'/') ? message.service() + service : service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

private:
    QStringList m_items;
};

// The tray on X11 (Xvfb, no window manager), the host a watcher of the test's own: the panel
// opens where the click was, as an X11 window that places itself.
class X11Session : public QObject, Session {
    Q_OBJECT

    QProcess server;
    Watcher watcher;

    QString xdotool(const QStringList &arguments) {
        QProcess tool;
        launch(tool, u"xdotool"_s, arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }
    // The shown panel's frame, from the X server.
    QRect panel() {
        QString window = xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Quenlor Toolbox$"_s});
        if (window.isEmpty() || window.contains(u'\n'))
            return {};
        QRect frame;
        for (const QString &line : xdotool({u"getwindowgeometry"_s, u"--shell"_s, window}).split(u'\n')) {
            const QString value = line.section(u'=', 1);
            if (line.startsWith(u"X="_s))
                frame.moveLeft(value.toInt());
            else if (line.startsWith(u"Y="_s))
                frame.moveTop(value.toInt());
            else if (line.startsWith(u"WIDTH="_s))
                frame.setWidth(value.toInt());
            else if (line.startsWith(u"HEIGHT="_s))
                frame.setHeight(value.toInt());
        }
        return frame;
    }

private Q_SLOTS:
    void initTestCase() {
        for (const QString &tool : {u"Xvfb"_s, u"xdotool"_s, u"dbus-daemon"_s})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QSKIP(qPrintable(tool + u" ist nicht installiert (scripts/install-deps)"_s));
        startBus();
        session.emplace(QDBusConnection::connectToBus(busAddress, u"x11-session"_s));
        QVERIFY(session->isConnected());
        QVERIFY(
            session->registerObject(u"/StatusNotifierWatcher"_s, &watcher,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
        QVERIFY(session->registerService(u"org.kde.StatusNotifierWatcher"_s));
        int display = 91;
        while (QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(display)) ||
               QFileInfo::exists(u"/tmp/.X%1-lock"_s.arg(display)))
            ++display;
        start(server, u"Xvfb"_s,
              {u":%1"_s.arg(display), u"-screen"_s, u"0"_s,
               u"%1x%2x24"_s.arg(screenSize.width()).arg(screenSize.height()), u"-nolisten"_s, u"tcp"_s});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(display)), 10000);
        environment.insert(u"DISPLAY"_s, u":%1"_s.arg(display));
        startTray();
        // A tray icon at the top right, as most bars have it.
        icon = QRect(screenSize.width() - 40, 5, 20, 20);
    }
    void cleanupTestCase() {
        session.reset();
        QDBusConnection::disconnectFromBus(u"x11-session"_s);
        stopAll({&server});
    }

    // A click opens the panel at the click, Escape closes it, a second click opens it again.
    void thePanelOpensAtTheClick() {
        QVERIFY(!panel().isValid());
        activate(icon.center());
        QRect shown;
        QTRY_VERIFY_WITH_TIMEOUT((shown = panel()).size() == QSize(380, 680), 20000);
        verifyAtIcon(shown);
        QTRY_VERIFY(!xdotool({u"getwindowfocus"_s}).isEmpty());
        xdotool({u"key"_s, u"Escape"_s});
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isValid(), 10000);
        activate(icon.center());
        QTRY_VERIFY_WITH_TIMEOUT(panel().size() == QSize(380, 680), 20000);
    }

    // Another window that takes the keyboard closes the open panel; the next click opens it.
    void focusLossClosesThePanel() {
        QProcess other;
        startPlainWindow(other, u"xcb"_s);
        QString window;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(window = xdotool({u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Andere App$"_s})).isEmpty(),
            10000);
        if (!panel().isValid())
            activate(icon.center());
        QTRY_VERIFY_WITH_TIMEOUT(panel().size() == QSize(380, 680), 20000);
        QTRY_VERIFY(!xdotool({u"getwindowfocus"_s}).isEmpty());
        xdotool({u"windowfocus"_s, u"--sync"_s, window});
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isValid(), 10000);
        // Right after a focus loss a click on the icon is the one that took the focus: the panel
        // stays closed. A moment later the next click opens it.
        activate(icon.center());
        QTest::qWait(150);
        QVERIFY(!panel().isValid());
        QTest::qWait(300);
        activate(icon.center());
        QTRY_VERIFY_WITH_TIMEOUT(panel().size() == QSize(380, 680), 20000);
        xdotool({u"key"_s, u"Escape"_s});
        QTRY_VERIFY_WITH_TIMEOUT(!panel().isValid(), 10000);
        stop(other);
    }
};

int main(int argc, char *argv[]) {
    testEnvironment();
    QCoreApplication app(argc, argv);
    int failed = 0;
    {
        WaylandSession wayland;
        failed += QTest::qExec(&wayland, argc, argv);
    }
    {
        X11Session x11;
        failed += QTest::qExec(&x11, argc, argv);
    }
    return failed;
}

#include "tst_wayland.moc"
