/*
 * Gives a test process a throwaway folder tree and steers the program into it through environment
 * variables. The constructor sets the variables once, then calls reset(); later resets empty the
 * same paths, so the variables stay valid. Tests share the one instance from testEnvironment().
 */
#include "support/TestEnvironment.h"

#include "BuildConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

TestEnvironment::TestEnvironment() : folder(QDir::tempPath() + u"/toolbox-test-XXXXXX"_s) {
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home() + u"/.config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (home() + u"/.local/share"_s).toUtf8());
    qputenv("XDG_CACHE_HOME", (home() + u"/.cache"_s).toUtf8());
    qputenv("XDG_CONFIG_DIRS", systemConfig().toUtf8());
    // QDir::tempPath() reads TMPDIR, so it changes here; the root was already created under the
    // earlier value.
    qputenv("TMPDIR", temp().toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root() + u"/run"_s).toUtf8());
    qputenv("TOOLBOX_SYSTEM_APPLICATIONS", systemApplications().toUtf8());
    // Port 9 on loopback is closed: a test that forgets to point a source at its fixture server
    // gets a refused connection instead of reaching the internet.
    qputenv("TOOLBOX_APPSTORE_LOOKUP_URL", "http://127.0.0.1:9/lookup");
    qputenv("TOOLBOX_GITHUB_API_URL", "http://127.0.0.1:9");
    qputenv("TOOLBOX_SELF_FEED_URL", "http://127.0.0.1:9/appcast.xml");
    qunsetenv("TOOLBOX_OS_VERSION");
    reset();
}

// Lies below XDG_DATA_HOME, not XDG_CACHE_HOME.
QString TestEnvironment::cacheFolder() const {
    return home() + u"/.local/share/"_s + BuildConfig::bundleId();
}

void TestEnvironment::reset() {
    for (const QString &path :
         {home(), systemApplications(), temp(), systemConfig(), QString(root() + u"/run"_s)}) {
        QDir(path).removeRecursively();
        QDir().mkpath(path);
    }
    // The runtime folder must be open to its owner only (0700), and mkpath has just made it anew.
    QFile::setPermissions(root() + u"/run"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TestEnvironment &testEnvironment() {
    // Built on the first call; at exit QTemporaryDir removes the tree.
    static TestEnvironment environment;
    return environment;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}
