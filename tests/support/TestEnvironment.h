#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/Errors.h"
#include "support/BoundedWait.h"
#include "ui/GermanTranslations.h"

#include <QGuiApplication>

// Points every folder the toolbox touches at a private temporary folder: HOME, the XDG folders
// (the administrator's configuration folder too), TMPDIR and the system applications folder. Outside services
// point at a closed loopback port.
class TestEnvironment {
public:
    TestEnvironment();

    QString root() const { return folder.path(); }
    QString home() const { return root() + QStringLiteral("/home"); }
    QString systemApplications() const { return root() + QStringLiteral("/Applications"); }
    QString userApplications() const { return home() + QStringLiteral("/Applications"); }
    QString cacheFolder() const;
    QString temp() const { return root() + QStringLiteral("/tmp"); }
    // $XDG_CONFIG_DIRS: the administrator's settings.
    QString systemConfig() const { return root() + QStringLiteral("/etc/xdg"); }
    // $XDG_DATA_HOME/applications: the desktop entries of installed apps.
    QString desktopEntries() const { return home() + QStringLiteral("/.local/share/applications"); }

    // Empties all folders and removes the settings, so that a test starts from a first launch.
    void reset();

private:
    QTemporaryDir folder;
};

TestEnvironment &testEnvironment();

// Writes a file, creating its folder; fails the test when that is not possible.
void writeFile(const QString &path, const QByteArray &bytes);

// The German failure text of a task, or nothing when it succeeded: an exception as a value a test
// can compare (waitForTask passes it on; QCoro::waitFor of this version would wait forever).
template <typename T> QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (const std::exception &error) {
        co_return userFacingDescription(error);
    }
    co_return std::nullopt;
}

// A test main that sets up the environment before the application object exists.
#define TOOLBOX_TEST_MAIN(TestClass)                                                                         \
    int main(int argc, char *argv[]) {                                                                       \
        testEnvironment();                                                                                   \
        QCoreApplication app(argc, argv);                                                                    \
        TestClass test;                                                                                      \
        return runTests(test, argc, argv);                                                                   \
    }

// The same for tests that show QML windows (offscreen), with Qt's system locale German as in the
// tray application.
#define TOOLBOX_GUI_TEST_MAIN(TestClass)                                                                     \
    int main(int argc, char *argv[]) {                                                                       \
        GermanTranslations::prepareSystemLocale();                                                           \
        testEnvironment();                                                                                   \
        QGuiApplication app(argc, argv);                                                                     \
        TestClass test;                                                                                      \
        return runTests(test, argc, argv);                                                                   \
    }
