// The command line as a user without root rights, against a system applications folder shaped as
// the package makes /Applications: owned by root and an administrators' group, mode 2775. Runs
// only as root (which can hand out other user ids with setpriv), as the tests do in CI.
#include "BuildConfig.h"
#include "install/Installer.h"
#include "support/CommandLine.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Ids no account on a test machine has; setpriv needs no entry in /etc/passwd for them.
constexpr uint member = 47110;
constexpr uint outsider = 47111;
constexpr uint secondMember = 47112;
constexpr uint administrators = 47100;

QString catalogue() {
    return QStringLiteral(DEMO_DIR "/catalog");
}

bool chown(const QString &path, uint user, uint group) {
    return ::chown(QFile::encodeName(path).constData(), user, group) == 0;
}

bool chmod(const QString &path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t modeOf(const QString &path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

uint ownerOf(const QString &path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_uid : uint(-1);
}

uint groupOf(const QString &path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_gid : uint(-1);
}

// Every entry of a bundle with a mode other than the ones placement gives (unpacked 0755 for
// executables and 0644 for the rest; folders 0775 (with the folder's set-group-id bit or without), so that
// the group can replace and remove them) or of another group than the folder's, as "path mode group".
QStringList modesChanged(const QString &bundle) {
    QStringList changed;
    QDirIterator it(bundle, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths{bundle};
    while (it.hasNext())
        paths.append(it.next());
    for (const QString &path : paths) {
        mode_t mode = modeOf(path);
        if (S_ISLNK(mode))
            continue;
        mode_t bits = mode & 07777;
        bool fine = S_ISDIR(mode) ? (bits & ~S_ISGID) == 0775 : (bits == 0755 || bits == 0644);
        if (!fine || groupOf(path) != administrators)
            changed.append(path + u' ' + QString::number(bits, 8) + u' ' + QString::number(groupOf(path)));
    }
    return changed;
}
} // namespace

class NonRootTest : public QObject {
    Q_OBJECT

    QString scratch;

    QString home(uint user) const { return scratch + u"/home-"_s + QString::number(user); }

    // Runs the command line as `user` with the given supplementary groups, in that user's home.
    CliResult toolboxAs(uint user, const QList<uint> &groups, const QString &systemFolder,
                        const QStringList &arguments) const {
        QStringList setpriv{u"--reuid="_s + QString::number(user), u"--regid="_s + QString::number(user)};
        if (groups.isEmpty()) {
            setpriv.append(u"--clear-groups"_s);
        } else {
            QStringList names;
            for (uint group : groups)
                names.append(QString::number(group));
            setpriv.append(u"--groups="_s + names.join(u','));
        }
        setpriv << u"--"_s << qEnvironmentVariable("TOOLBOX_CLI") << arguments;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString userHome = home(user);
        env.insert(u"HOME"_s, userHome);
        env.insert(u"XDG_CONFIG_HOME"_s, userHome + u"/.config"_s);
        env.insert(u"XDG_DATA_HOME"_s, userHome + u"/.local/share"_s);
        env.insert(u"XDG_CACHE_HOME"_s, userHome + u"/.cache"_s);
        env.insert(u"XDG_CONFIG_DIRS"_s, scratch + u"/etc-xdg"_s);
        env.insert(u"TMPDIR"_s, userHome + u"/tmp"_s);
        env.remove(u"XDG_RUNTIME_DIR"_s);
        env.insert(u"TOOLBOX_SYSTEM_APPLICATIONS"_s, systemFolder);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(userHome);
        const mode_t mask = childMask;
        process.setChildProcessModifier([mask] { ::umask(mask); });
        process.start(u"setpriv"_s, setpriv);
        process.waitForFinished(120000);
        return resultOf(process);
    }

    // A fresh home for the user, set to the demo catalogue with the catalogue loaded.
    void prepareUser(uint user, const QString &systemFolder) {
        QString userHome = home(user);
        QDir(userHome).removeRecursively();
        QVERIFY(QDir().mkpath(userHome + u"/tmp"_s));
        QVERIFY(chown(userHome, user, user) && chown(userHome + u"/tmp"_s, user, user));
        QVERIFY(chmod(userHome, 0700));
        CliResult config = toolboxAs(user, {}, systemFolder, {u"config"_s, u"sourceURL"_s, catalogue()});
        QVERIFY2(config.status == 0, qPrintable(config.err));
        CliResult list = toolboxAs(user, {}, systemFolder, {u"list"_s});
        QVERIFY2(list.status == 0 && list.out.contains(u"Notizwerk"_s), qPrintable(list.out + list.err));
    }

    // The administrators' folder: root:administrators 2775, on the same filesystem as the homes or
    // on another one (where bundles are copied, not renamed, into place).
    QString makeSystemFolder(bool otherFilesystem) {
        QString base = scratch;
        if (otherFilesystem) {
            struct stat shm {
            }, here{};
            if (stat("/dev/shm", &shm) != 0 || stat(QFile::encodeName(scratch).constData(), &here) != 0 ||
                shm.st_dev == here.st_dev || access("/dev/shm", W_OK) != 0)
                return {};
            base = u"/dev/shm/toolbox-nonroot-"_s + QString::number(getpid());
            extraFolders.append(base);
            if (!QDir().mkpath(base) || !chmod(base, 0755))
                return {};
        }
        QString folder = base + u"/Applications"_s;
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder) || !chown(folder, 0, administrators) || !chmod(folder, 02775))
            return {};
        return folder;
    }

    QStringList extraFolders;
    mode_t childMask = 022;

    // The folder's entries, hidden ones too.
    static QStringList entriesOf(const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Copies the demo's older Pixelwaage into the folder as the user does with cp.
    static bool copyOlderAs(uint user, const QString &apps) {
        QProcess copy;
        copy.start(u"setpriv"_s,
                   {u"--reuid="_s + QString::number(user), u"--regid="_s + QString::number(user),
                    u"--groups="_s + QString::number(administrators), u"--"_s, u"cp"_s, u"-R"_s,
                    QStringLiteral(DEMO_DIR "/preinstalled/Pixelwaage.app"), apps + u"/Pixelwaage.app"_s});
        return copy.waitForFinished(60000) && copy.exitCode() == 0;
    }

    QStringList mounts;

    // Mounts over the folder for this test; false where this machine does not let the test mount.
    bool mount(const QStringList &arguments, const QString &folder) {
        if (QProcess::execute(u"mount"_s, arguments + QStringList{folder}) != 0)
            return false;
        mounts.prepend(folder);
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        if (geteuid() != 0)
            QSKIP("needs root to run the command line as other users");
        if (QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
            QSKIP("setpriv is missing");
        if (BuildConfig::trustAnchorFile() != QStringLiteral(DEMO_DIR "/trust-anchors.pem"))
            QSKIP("this build does not trust the demo catalogue");
        QVERIFY2(QFileInfo::exists(catalogue() + u"/data/releases.json"_s),
                 "the demo catalogue is not built");
        // Other users reach their folders below the test's own: the root may be passed, not read.
        QVERIFY(chmod(testEnvironment().root(), 0711));
        scratch = testEnvironment().root() + u"/nonroot"_s;
        QVERIFY(QDir().mkpath(scratch + u"/etc-xdg"_s));
        QVERIFY(chmod(scratch, 0755));
    }

    void cleanup() {
        for (const QString &folder : std::as_const(mounts))
            QProcess::execute(u"umount"_s, {folder});
        mounts.clear();
    }

    void cleanupTestCase() {
        for (const QString &folder : std::as_const(extraFolders))
            QDir(folder).removeRecursively();
        chmod(testEnvironment().root(), 0700);
    }

    // A member of the group installs, updates and removes apps in the folder; every placed file
    // keeps the mode it was verified with, whatever the folder's set-group-id bit passes on.
    void memberInstallsUpdatesAndUninstalls_data() {
        QTest::addColumn<bool>("otherFilesystem");
        QTest::newRow("same filesystem") << false;
        QTest::newRow("another filesystem") << true;
    }
    void memberInstallsUpdatesAndUninstalls() {
        QFETCH(bool, otherFilesystem);
        QString apps = makeSystemFolder(otherFilesystem);
        if (apps.isEmpty())
            QSKIP("no second filesystem to put the folder on");
        prepareUser(member, apps);
        const QList<uint> groups{administrators};

        CliResult install = toolboxAs(member, groups, apps, {u"install"_s, u"notizwerk"_s, u"--yes"_s});
        QVERIFY2(install.status == 0, qPrintable(install.err));
        QString bundle = apps + u"/Notizwerk.app"_s;
        QVERIFY(QFileInfo::exists(bundle + u"/Contents/Info.plist"_s));
        QCOMPARE(ownerOf(bundle), member);
        QCOMPARE(modesChanged(bundle), QStringList());
        QCOMPARE(modeOf(apps) & 07777, mode_t(02775));

        // An older copy, as the member would have left it, is updated in place.
        QString name = u"Pixelwaage.app"_s;
        QVERIFY(copyOlderAs(member, apps));
        CliResult update = toolboxAs(member, groups, apps, {u"update"_s, u"--all"_s, u"--yes"_s});
        QVERIFY2(update.status == 0, qPrintable(update.out + update.err));
        QVERIFY2(update.out.contains(u" aktualisiert."_s), qPrintable(update.out));
        QCOMPARE(modesChanged(apps + u'/' + name), QStringList());
        QCOMPARE(entriesOf(apps), (QStringList{u"Notizwerk.app"_s, name}));

        CliResult uninstall = toolboxAs(member, groups, apps, {u"uninstall"_s, u"notizwerk"_s, u"--yes"_s});
        QVERIFY2(uninstall.status == 0, qPrintable(uninstall.err));
        QVERIFY(!QFileInfo::exists(bundle));
    }

    // Two members share the folder: each replaces, rolls back and removes what the other placed;
    // a copy one of them cannot take away is a reported failure that leaves nothing behind; a
    // user outside the group changes nothing there.
    void administratorsShareTheFolder() {
        QString apps = makeSystemFolder(false);
        QVERIFY(!apps.isEmpty());
        const QList<uint> groups{administrators};
        for (uint user : {member, secondMember, outsider})
            prepareUser(user, apps);
        auto as = [&](uint user, const QStringList &arguments) {
            return toolboxAs(user, user == outsider ? QList<uint>() : groups, apps, arguments);
        };
        const QStringList both{u"Notizwerk.app"_s, u"Pixelwaage.app"_s};

        // A copy the first member made by hand, folders not shared with the group: the second
        // cannot move it away, is told so, and nothing is left behind.
        QVERIFY(as(member, {u"install"_s, u"notizwerk"_s, u"--yes"_s}).status == 0);
        QVERIFY(copyOlderAs(member, apps));
        CliResult blocked = as(secondMember, {u"update"_s, u"--all"_s, u"--yes"_s});
        QCOMPARE(blocked.status, 1);
        QVERIFY2(blocked.err.contains(u"Die vorhandene Kopie gehört einem anderen Benutzer"_s),
                 qPrintable(blocked.err));
        QCOMPARE(entriesOf(apps), both);

        // Placed by the toolbox, the same copy is the group's: the first member updates and rolls
        // back, the second updates over that, rolls back to the copy the first placed, and
        // removes the first member's Notizwerk.
        CliResult update = as(member, {u"update"_s, u"--all"_s, u"--yes"_s});
        QVERIFY2(update.status == 0, qPrintable(update.err));
        QVERIFY2(as(member, {u"rollback"_s, u"pixelwaage"_s, u"--yes"_s}).status == 0, "rollback");
        QCOMPARE(ownerOf(apps + u"/Pixelwaage.app"_s), member);
        QCOMPARE(modesChanged(apps + u"/Pixelwaage.app"_s), QStringList());
        CliResult second = as(secondMember, {u"update"_s, u"--all"_s, u"--yes"_s});
        QVERIFY2(second.status == 0 && second.out.contains(u" aktualisiert."_s),
                 qPrintable(second.out + second.err));
        QCOMPARE(ownerOf(apps + u"/Pixelwaage.app"_s), secondMember);
        CliResult back = as(secondMember, {u"rollback"_s, u"pixelwaage"_s, u"--yes"_s});
        QVERIFY2(back.status == 0, qPrintable(back.out + back.err));
        QCOMPARE(ownerOf(apps + u"/Pixelwaage.app"_s), member);
        QCOMPARE(entriesOf(apps), both);

        // The outsider sees the apps but changes nothing.
        CliResult list = as(outsider, {u"list"_s});
        QVERIFY2(list.status == 0 && list.out.contains(u"Pixelwaage"_s), qPrintable(list.out + list.err));
        QCOMPARE(as(outsider, {u"uninstall"_s, u"notizwerk"_s, u"--yes"_s}).status, 1);
        QCOMPARE(as(outsider, {u"update"_s, u"--all"_s, u"--yes"_s}).status, 1);
        // The outsider's timer leaves the administrators' apps alone without failing.
        CliResult timer = as(outsider, {u"update"_s, u"--all"_s, u"--unattended"_s, u"--json"_s});
        QVERIFY2(timer.status == 0 && timer.out.contains(u"\"outcome\":\"skipped\""_s) &&
                     timer.out.contains(u"Keine Schreibrechte"_s),
                 qPrintable(timer.out + timer.err));
        QCOMPARE(entriesOf(apps), both);

        CliResult removed = as(secondMember, {u"uninstall"_s, u"notizwerk"_s, u"--yes"_s});
        QVERIFY2(removed.status == 0, qPrintable(removed.err));
        QCOMPARE(entriesOf(apps), QStringList{u"Pixelwaage.app"_s});
    }

    // Started with a umask of 000, nothing the toolbox makes is writable by others: settings,
    // cache, lock and journal folders, menu entries, icons and the user's applications folder.
    void nothingWritableByOthersUnderAnOpenUmask() {
        QString apps = makeSystemFolder(false);
        QVERIFY(!apps.isEmpty());
        childMask = 0;
        auto restore = qScopeGuard([this] { childMask = 022; });
        prepareUser(outsider, apps);
        QCOMPARE(toolboxAs(outsider, {}, apps, {u"config"_s, u"installLocation"_s, u"user"_s}).status, 0);
        CliResult install = toolboxAs(outsider, {}, apps, {u"install"_s, u"notizwerk"_s, u"--yes"_s});
        QVERIFY2(install.status == 0, qPrintable(install.err));
        QVERIFY(QFileInfo::exists(home(outsider) + u"/Applications/Notizwerk.app"_s));
        QStringList open;
        QDirIterator it(home(outsider), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QString path = it.next();
            mode_t mode = modeOf(path);
            if (!S_ISLNK(mode) && (mode & (S_IWGRP | S_IWOTH)))
                open.append(path.mid(home(outsider).size()) + u' ' + QString::number(mode & 07777, 8));
        }
        QCOMPARE(open, QStringList());
    }

    // A user outside the group reads the message with its way out, in the command line's words
    // too, whether the folder is there or missing where only an administrator may create it; the
    // way out then works.
    void outsiderIsToldHowToSwitch_data() {
        QTest::addColumn<bool>("folderExists");
        QTest::newRow("folder of the administrators") << true;
        QTest::newRow("folder missing") << false;
    }
    void outsiderIsToldHowToSwitch() {
        QFETCH(bool, folderExists);
        QString apps = makeSystemFolder(false);
        QVERIFY(!apps.isEmpty());
        if (!folderExists) {
            QVERIFY(QDir(apps).removeRecursively());
        }
        prepareUser(outsider, apps);

        CliResult location = toolboxAs(outsider, {}, apps, {u"config"_s, u"installLocation"_s});
        QCOMPARE(location.out, u"system\n"_s);
        QVERIFY2(location.err.contains(u"quenlor-toolbox config installLocation user"_s),
                 qPrintable(location.err));

        // Refused before anything is fetched: from a source without the archive the answer is the
        // same, not a failed download.
        QString withoutArchive = scratch + u"/ohne-archiv"_s;
        QDir(withoutArchive).removeRecursively();
        QVERIFY(QProcess::execute(u"cp"_s, {u"-R"_s, catalogue(), withoutArchive}) == 0);
        for (const QString &name : QDir(withoutArchive).entryList({u"Notizwerk*.zip"_s}, QDir::Files))
            QVERIFY(QFile::remove(withoutArchive + u'/' + name));
        QCOMPARE(toolboxAs(outsider, {}, apps, {u"config"_s, u"sourceURL"_s, withoutArchive}).status, 0);
        CliResult install = toolboxAs(outsider, {}, apps, {u"install"_s, u"notizwerk"_s, u"--yes"_s});
        QCOMPARE(install.status, 1);
        QCOMPARE(install.err, u"Notizwerk: Keine Schreibrechte für "_s + apps + u".\n"_s +
                                  Installer::userFolderHint() + u'\n');
        QCOMPARE(toolboxAs(outsider, {}, apps, {u"config"_s, u"sourceURL"_s, catalogue()}).status, 0);
        QCOMPARE(QFileInfo::exists(apps), folderExists);
        if (folderExists)
            QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());

        QCOMPARE(toolboxAs(outsider, {}, apps, {u"config"_s, u"installLocation"_s, u"user"_s}).status, 0);
        CliResult location2 = toolboxAs(outsider, {}, apps, {u"config"_s, u"installLocation"_s});
        QCOMPARE(location2.err, QString());
        CliResult own = toolboxAs(outsider, {}, apps, {u"install"_s, u"notizwerk"_s, u"--yes"_s});
        QVERIFY2(own.status == 0, qPrintable(own.err));
        QVERIFY(QFileInfo::exists(home(outsider) + u"/Applications/Notizwerk.app/Contents/Info.plist"_s));
    }

    // What cannot be written is named, with the reason: the settings and the lock of an install
    // on a read-only home, the settings on a full disk.
    void failuresNameWhatFailed_data() {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only home") << false << u" liegt auf einem schreibgeschützten Datenträger."_s;
        QTest::newRow("full disk") << true << u"Auf dem Datenträger ist nicht genügend Platz."_s;
    }
    void failuresNameWhatFailed() {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        QString apps = makeSystemFolder(false);
        QVERIFY(!apps.isEmpty());
        prepareUser(member, apps);
        QString userHome = home(member);
        QString folder = userHome + u"/.config/quenlor-toolbox"_s;
        if (fullDisk) {
            QString id = QString::number(member);
            if (!mount({u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size=16k,mode=0700,uid="_s + id + u",gid="_s + id,
                        u"tmpfs"_s},
                       folder))
                QSKIP("cannot mount a tmpfs here");
            QFile filler(folder + u"/füllung"_s);
            QVERIFY(filler.open(QIODevice::WriteOnly));
            while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush())
                ;
        } else if (!mount({u"--bind"_s, userHome}, userHome) ||
                   !mount({u"-o"_s, u"remount,bind,ro"_s}, userHome)) {
            QSKIP("cannot mount the home read-only here");
        }

        CliResult config = toolboxAs(member, {}, apps, {u"config"_s, u"autoCheckHours"_s, u"1"_s});
        QCOMPARE(config.status, 1);
        QString prefix = u"Die Einstellung wurde nicht in „"_s + folder + u"/settings.ini“ gespeichert: "_s;
        QVERIFY2(config.err.startsWith(prefix) && config.err.endsWith(reason + u'\n'),
                 qPrintable(config.err));
        QCOMPARE(toolboxAs(member, {}, apps, {u"config"_s, u"autoCheckHours"_s}).out, u"6\n"_s);

        if (!fullDisk) {
            // The lock of the destination lives in the home's data folder.
            CliResult install =
                toolboxAs(member, {administrators}, apps, {u"install"_s, u"notizwerk"_s, u"--yes"_s});
            QCOMPARE(install.status, 1);
            QVERIFY2(install.err.contains(u"Notizwerk: Die Sperrdatei „"_s + userHome + u'/') &&
                         install.err.contains(reason) && !install.err.contains(u"anderen Toolbox-Fenster"_s),
                     qPrintable(install.err));
            QVERIFY(!QFileInfo::exists(apps + u"/Notizwerk.app"_s));
        }
    }
};

TOOLBOX_TEST_MAIN(NonRootTest)
#include "tst_nonroot.moc"
