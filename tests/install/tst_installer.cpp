/*
 * Runs the install stages one by one against real files: checking an archive's digest, unpacking
 * it, finding the app inside, verifying its signature and putting it in its folder. Certificates
 * and signers are made once before the first test and looked up by fault name later, so their
 * files must outlive the reset that comes before every test. Tests build their own archive or
 * bundle below a work folder, run one installer step and compare the German failure text, where an
 * empty text means success. Tests that change process-wide state, such as the umask, a signal
 * handler or the placement probe, put it back before they assert.
 */
#include "SigningIdentity.h"
#include "ZipWriter.h"
#include "install/Download.h"
#include "install/Installer.h"
#include "install/ZipDirectory.h"
#include "platform/CodeSigning.h"
#include "platform/FileMoves.h"
#include "support/BundleFactory.h"
#include "support/TestEnvironment.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// QTest::addColumn and QFETCH store row values in a QVariant, which needs a metatype for these two
// types. The macro belongs at global scope and ahead of the first use as a column type.
Q_DECLARE_METATYPE(QList<ZipEntry>)
Q_DECLARE_METATYPE(Installer::UnzipLimits)

namespace {
// The team given to the generated leaf certificates, except the stranger's, and asked for by the
// rows that check a team. Both uses must agree, or the intact rows fail.
const QString team = u"Q7LN4R2T9K"_s;
// One text for a wrong digest and for a malformed one, so the checksum rows share it.
const QString badDigestMessage = u"Prüfsumme stimmt nicht überein. Der Download wurde verworfen."_s;

// Turns a synchronous step into text that can be compared: a thrown std::exception becomes its
// user-facing description, a normal return becomes a null string. Null and empty strings compare
// equal, so callers can test for success with QString(). An exception of another kind passes
// through. Tests that need the fields of an exception, such as userFolderHelps, catch it
// themselves.
QString failure(const std::function<void()> &step) {
    try {
        step();
    } catch (const std::exception &error) {
        return userFacingDescription(error);
    }
    return QString();
}

// Gives the sorted relative paths of what lies below a folder, to compare a tree before and after
// a step. It holds names only, so a file whose content changed goes unnoticed. A missing folder
// gives an empty list. The folder must come without a trailing slash: for "/t/apps" the cut is at
// 8, which makes "/t/apps/Viewer.app" into "Viewer.app".
QStringList treeOf(const QString &folder) {
    QStringList names;
    // Hidden brings in staged copies, whose names begin with a dot, and System brings in links
    // that lead nowhere. Links to folders are listed but not entered, since FollowSymlinks is not
    // set.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(it.next().mid(folder.size() + 1));
    // The iterator promises no order, so two equal trees could otherwise compare as different.
    names.sort();
    return names;
}

// Makes a folder unwritable even for root (immutable flag) or, failing that, by its mode.
bool makeReadOnly(const QString &folder, bool readOnly) {
    // Mode bits do not hold root back, hence the flag set by an external tool. Where the tool is
    // absent or the filesystem refuses the flag, the exit status is not 0 and the result is false,
    // on which the caller skips its test. The flag also blocks removal of the folder's entries, so
    // it has to be lifted again before any cleanup.
    if (geteuid() == 0)
        return QProcess::execute(u"chattr"_s, {readOnly ? u"+i"_s : u"-i"_s, folder}) == 0;
    return QFile::setPermissions(folder, readOnly ? QFile::ReadOwner | QFile::ExeOwner
                                                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
} // namespace

// Qt Test calls the private slots as tests and feeds each from the slot of the same name ending in
// _data, if there is one. init runs before every row, and tests count on an empty work folder:
// mkfifo, for one, fails on a name that is already taken. The certificate fields are written in
// initTestCase and only read afterwards.
class InstallerTest : public QObject {
    Q_OBJECT

    // Who signs a bundle: the identity, the intermediate its signature carries, and the digest of
    // the signature when it is not the default.
    struct Signer {
        // An empty certificate path here means "no signer given"; signedBundle then uses the
        // maker.
        SigningIdentity::Files identity;
        // Path of the issuing intermediate's certificate. It stays empty for a leaf that the
        // authority issued directly.
        QString chain;
        // Empty keeps the signature as CodeSigning::sign made it; a name such as "md5" has it made
        // again with that digest.
        QString digest;
    };

    QString keys;
    // The authority's certificate is the anchor passed to the checks. The maker is the good
    // signer. The stranger comes from the same authority but has another team, while the foreign
    // maker has the right name and team from an authority that is not the anchor, so each differs
    // from the maker in one respect.
    SigningIdentity::Files authority, maker, stranger, foreignAuthority, foreignMaker;
    // The signers of the signature rows other than the maker, by the row's fault.
    QMap<QString, Signer> signers;

    QString work() const { return testEnvironment().temp() + u"/work"_s; }

    // A signed bundle with a binary, a resource, a relative symlink and a signed nested helper.
    QString signedBundle(const QString &name = u"Viewer"_s, const Signer &given = {}) {
        // Everything is put in place before the signing at the end, because the seal records the
        // bundle's contents: a file added, changed or removed afterwards no longer matches it.
        // Tests rely on exactly that to produce their faults.
        QString bundle = makeBundle(work(), name, {.executable = u"viewer"_s});
        writeFile(bundle + u"/Contents/Resources/notes.txt"_s, "Hallo");
        QFile::link(u"notes.txt"_s, bundle + u"/Contents/Resources/current.txt"_s);
        makeBundle(bundle + u"/Contents/Helpers"_s, u"Helper"_s);
        // signatures() looks its signer up by fault name, and a fault that has none, such as
        // "changed", yields an empty Signer. That falls back to the maker here, so rows about
        // files carry a good signature and fail for the file alone.
        const Signer signer = given.identity.certificate.isEmpty() ? Signer{maker, {}, {}} : given;
        auto problem =
            CodeSigning::sign(bundle, signer.identity.certificate, signer.identity.key, signer.chain);
        // The bundle is first sealed in the ordinary way, then only the signature over that seal
        // is replaced by one with the wanted digest. Without a finished seal there is nothing to
        // sign again, hence the check for an earlier problem.
        if (!problem && !signer.digest.isEmpty())
            problem = SigningIdentity::resignSeal(bundle, signer.identity, signer.digest, signer.chain);
        // A warning and no QVERIFY, because that macro returns without a value and this function
        // has to return a path. The test that uses the bundle then fails at its own check.
        if (problem)
            qWarning() << *problem;
        return bundle;
    }

private Q_SLOTS:
    // Runs once for the whole class, since generating keys for each row would be repeated work.
    // The order matters: an issuer must exist before the leaves below it.
    void initTestCase() {
        keys = testEnvironment().root() + u"/keys"_s;
        authority = SigningIdentity::makeAuthority(keys, u"ca"_s, u"Quenlor Test CA"_s);
        maker = SigningIdentity::makeLeaf(keys, u"maker"_s, u"Quenlor"_s, team, authority);
        stranger = SigningIdentity::makeLeaf(keys, u"stranger"_s, u"Fremd"_s, u"ZZZZZZZZZZ"_s, authority);
        foreignAuthority = SigningIdentity::makeAuthority(keys, u"foreign-ca"_s, u"Unbekannt CA"_s);
        foreignMaker = SigningIdentity::makeLeaf(keys, u"foreign"_s, u"Quenlor"_s, team, foreignAuthority);
        using SigningIdentity::makeLeaf;
        // The keys of this map are the texts of the "fault" column in signatures_data. A key that
        // differs from its row raises no error: the lookup gives an empty Signer, and the bundle
        // is signed by the maker instead.
        signers[u"foreign"_s] = {foreignMaker, {}, {}};
        signers[u"stranger"_s] = {stranger, {}, {}};
        signers[u"no usage"_s] = {
            makeLeaf(keys, u"no-usage"_s, u"Quenlor"_s, team, authority, {.extendedUsage = {}}), {}, {}};
        signers[u"server usage"_s] = {
            makeLeaf(keys, u"server"_s, u"Quenlor"_s, team, authority, {.extendedUsage = u"serverAuth"_s}),
            {},
            {}};
        // Weak keys and digests, usages that do not allow signing code, and a chain through an
        // intermediate (an RSA one, which can sign with any digest).
        auto rsa = [&](int bits) {
            // The file stem carries the key size, so that the 512, 1024 and 2048 bit identities do
            // not overwrite each other in the shared key folder.
            return makeLeaf(keys, u"rsa-"_s + QString::number(bits), u"Quenlor"_s, team, authority,
                            {.rsaBits = bits});
        };
        signers[u"rsa 512"_s] = {rsa(512), {}, {}};
        signers[u"rsa 1024"_s] = {rsa(1024), {}, {}};
        // Takes the certificate made two lines above, so it must come after that entry; the map's
        // operator[] would otherwise insert an empty signer. This signer has two faults at once,
        // and its row shows which of them is reported.
        signers[u"rsa 512 md5"_s] = {signers[u"rsa 512"_s].identity, {}, u"md5"_s};
        signers[u"rsa 2048"_s] = {rsa(2048), {}, {}};
        // The RSA 2048 identity passes in a row of its own, so a refusal here can only come from
        // the digest.
        signers[u"md5 digest"_s] = {signers[u"rsa 2048"_s].identity, {}, u"md5"_s};
        // These two use the maker's own certificate and differ from an intact bundle only in the
        // signature's digest: "sha1" is expected to fail, "sha512" to pass.
        signers[u"sha1 digest"_s] = {maker, {}, u"sha1"_s};
        signers[u"sha512 digest"_s] = {maker, {}, u"sha512"_s};
        signers[u"no key usage"_s] = {
            makeLeaf(keys, u"no-key-usage"_s, u"Quenlor"_s, team, authority, {.keyUsage = {}}), {}, {}};
        // The usage extension is present here but lacks digitalSignature, while the entry above
        // has no such extension at all. The two cases are separate rows because a check could
        // catch one and miss the other.
        signers[u"no digital signature"_s] = {makeLeaf(keys, u"encipher"_s, u"Quenlor"_s, team, authority,
                                                       {.keyUsage = u"critical,keyEncipherment"_s}),
                                              {},
                                              {}};
        signers[u"ca leaf"_s] = {
            makeLeaf(keys, u"ca-leaf"_s, u"Quenlor"_s, team, authority, {.authority = true}), {}, {}};
        // Its key usage does allow digital signatures, so a check of the usage alone would let
        // this leaf pass. What has to refuse it is that it is an authority itself.
        signers[u"signing ca leaf"_s] = {
            makeLeaf(keys, u"signing-ca-leaf"_s, u"Quenlor"_s, team, authority,
                     {.keyUsage = u"critical,digitalSignature,keyCertSign"_s, .authority = true}),
            {},
            {}};
        auto intermediate = SigningIdentity::makeIntermediate(keys, u"intermediate"_s,
                                                              u"Quenlor Test Intermediate"_s, authority);
        // Makes a leaf issued by the given intermediate and carries that intermediate's
        // certificate along as the chain, since the verifier is given only the root as its anchor.
        // The digest is the one the issuer signs the certificate with; the bundle's own signature
        // keeps its default, as the empty last field says.
        auto below = [&](const QString &stem, const SigningIdentity::Files &issuer, const QString &digest) {
            return Signer{
                makeLeaf(keys, stem, u"Quenlor"_s, team, issuer, {.digest = digest}), issuer.certificate, {}};
        };
        signers[u"intermediate"_s] = below(u"below"_s, intermediate, u"sha256"_s);
        signers[u"md5 certificate"_s] = below(u"md5-signed"_s, intermediate, u"md5"_s);
        signers[u"sha1 certificate"_s] = below(u"sha1-signed"_s, intermediate, u"sha1"_s);
        // The limit to servers sits on the intermediate, and the leaf below it is made like the
        // one that passes. The row therefore fails only if the check looks at the whole chain and
        // not just at the leaf.
        auto forServers = SigningIdentity::makeIntermediate(
            keys, u"server-intermediate"_s, u"Quenlor Server CA"_s, authority, u"serverAuth"_s);
        signers[u"server intermediate"_s] = below(u"below-server"_s, forServers, u"sha256"_s);
    }
    // The reset comes first and the work folder after it, as work() lies in the temporary folder
    // that belongs to the environment.
    void init() {
        testEnvironment().reset();
        QDir().mkpath(work());
    }

    // Letter case is the one freedom the expected digest has. Spaces, a line break or a prefix are
    // not stripped, and an empty digest counts as a mismatch, not as leave to skip the check.
    void checksum_data() {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("message");
        QString digest = u"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"_s; // "hello"
        QTest::newRow("lower case") << digest << QString();
        QTest::newRow("upper case") << digest.toUpper() << QString();
        QTest::newRow("surrounding spaces") << u" "_s + digest + u" "_s << badDigestMessage;
        QTest::newRow("line break") << digest + u"\n"_s << badDigestMessage;
        QTest::newRow("prefix") << u"sha256:"_s + digest << badDigestMessage;
        QTest::newRow("other file") << QString(64, u'0') << badDigestMessage;
        QTest::newRow("empty") << QString() << badDigestMessage;
    }
    void checksum() {
        QFETCH(QString, expected);
        QFETCH(QString, message);
        QString archive = work() + u"/download.zip"_s;
        writeFile(archive, "hello");
        auto result =
            waitForTask(failureOf(Installer::verifyChecksum(QUrl::fromLocalFile(archive), expected)));
        QCOMPARE(result.value_or(QString()), message);
    }

    // The expected digest "x" could never match, yet the message must name the absent file: a
    // failure to read is reported as such and not as a wrong checksum.
    void checksumOfMissingFile() {
        auto result = waitForTask(
            failureOf(Installer::verifyChecksum(QUrl::fromLocalFile(work() + u"/none.zip"_s), u"x"_s)));
        QCOMPARE(result, std::optional(u"Die Datei „"_s + work() + u"/none.zip“ wurde nicht gefunden."_s));
    }

    // The readers of a kept archive (its digest, its central directory) may meet a FIFO or a link
    // planted in a shared folder: they refuse both, and a FIFO never blocks them.
    void keptArchiveReadersRefuseFifosAndLinks_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<bool>("fifo");
        // Two readers times two kinds of planted name give four rows.
        for (const QString &reader : {u"digest"_s, u"central directory"_s}) {
            QTest::newRow(qPrintable(reader + u", FIFO"_s)) << reader << true;
            QTest::newRow(qPrintable(reader + u", link"_s)) << reader << false;
        }
    }
    void keptArchiveReadersRefuseFifosAndLinks() {
        QFETCH(QString, reader);
        QFETCH(bool, fifo);
        QString archive = work() + u"/kept.zip"_s;
        // The link leads to this well-formed archive, so following it would succeed. A refusal can
        // therefore only be due to the link itself.
        writeZip(work() + u"/real.zip"_s, {{ZipEntry::Type::file, u"Viewer.app/Contents/a"_s, "a"}});
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(archive).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(work() + u"/real.zip"_s, archive));
        // Opening a FIFO for reading waits until somebody opens it for writing, and nobody does
        // here. The read runs on its own thread so that the test can notice the wait.
        auto reading = std::async(std::launch::async, [&] {
            return failure([&] {
                if (reader == u"digest"_s)
                    Installer::sha256Hex(archive);
                else
                    ZipDirectory::readFile(archive);
            });
        });
        // The future of std::async waits for its thread when it is destroyed. Leaving the test by
        // a failed check with the reader still blocked would hang there, so the reader is released
        // before the check below.
        bool ended = reading.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!ended) {
            // Releases the blocked reader, so that the test can fail instead of hanging.
            ::close(::open(QFile::encodeName(archive).constData(), O_WRONLY | O_NONBLOCK));
        }
        QVERIFY2(ended, "the reader blocked on the FIFO");
        // Any refusal will do: the two readers may word it differently, and only silence would
        // mean that the FIFO or link was read.
        QVERIFY(!reading.get().isEmpty());
    }

    // Modes come from the kind of entry, not from the archive: folders and executables get 0755,
    // other files 0644. This narrows 0777 and 04755 and also widens 0600 to 0644.
    void unzipSetsModesOfItsOwn_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mode");
        QTest::newRow("world-writable folder") << u"Viewer.app/Contents/MacOS"_s << 0755;
        QTest::newRow("sticky folder") << u"Viewer.app/Contents/Resources"_s << 0755;
        QTest::newRow("folder the archive leaves out") << u"Viewer.app/Contents/Frameworks"_s << 0755;
        QTest::newRow("world-writable executable") << u"Viewer.app/Contents/MacOS/viewer"_s << 0755;
        QTest::newRow("set-user-id executable") << u"Viewer.app/Contents/MacOS/helper"_s << 0755;
        QTest::newRow("group-writable file") << u"Viewer.app/Contents/Info.plist"_s << 0644;
        QTest::newRow("owner-only file") << u"Viewer.app/Contents/Resources/private"_s << 0644;
        QTest::newRow("file below the left-out folder") << u"Viewer.app/Contents/Frameworks/lib.so"_s << 0644;
    }
    void unzipSetsModesOfItsOwn() {
        QFETCH(QString, path);
        QFETCH(int, mode);
        QString archive = work() + u"/download.zip"_s;
        using T = ZipEntry::Type;
        // There is no entry for the Frameworks folder, though a file lies in it. Unpacking has to
        // create that folder on the way, and its mode is checked like the others.
        writeZip(archive, {{T::folder, u"Viewer.app/"_s, {}, {}, 0777},
                           {T::folder, u"Viewer.app/Contents/MacOS/"_s, {}, {}, 0777},
                           {T::folder, u"Viewer.app/Contents/Resources/"_s, {}, {}, 01777},
                           {T::file, u"Viewer.app/Contents/MacOS/viewer"_s, "#!/bin/sh\n", {}, 0777},
                           {T::file, u"Viewer.app/Contents/MacOS/helper"_s, "#!/bin/sh\n", {}, 04755},
                           {T::file, u"Viewer.app/Contents/Info.plist"_s, "<plist/>", {}, 0664},
                           {T::file, u"Viewer.app/Contents/Resources/private"_s, "x", {}, 0600},
                           {T::file, u"Viewer.app/Contents/Frameworks/lib.so"_s, "x", {}, 0666},
                           {T::symlink, u"Viewer.app/Contents/Link"_s, {}, u"Info.plist"_s, 0777}});
        QString into = work() + u"/entpackt"_s;
        // Whatever the process's umask, folders the archive leaves out get our mode too.
        mode_t previous = umask(0);
        // With the mask at 0, a folder created with 0777 keeps 0777 and fails its row. Under a
        // common mask of 022 it would come out as 0755 and look right by accident.
        auto result =
            waitForTask(failureOf(Installer::unzip(QUrl::fromLocalFile(archive), QUrl::fromLocalFile(into))));
        // The umask belongs to the whole process. It is restored before the first QCOMPARE,
        // because a failing one returns at once and would leave the mask at 0 for later tests.
        umask(previous);
        QCOMPARE(result, std::nullopt);
        struct stat info {};
        // lstat describes the entry itself and does not follow a link.
        QCOMPARE(lstat(QFile::encodeName(into + u'/' + path).constData(), &info), 0);
        // The mask 07777 drops the file type but keeps the set-user-id, set-group-id and sticky
        // bits. A helper unpacked with its 04755 would thus show as 04755 and fail against 0755.
        QCOMPARE(int(info.st_mode & 07777), mode);
        // The link's text is just "Info.plist"; symLinkTarget gives it back as an absolute path,
        // resolved from the link's own folder.
        QCOMPARE(QFile::symLinkTarget(into + u"/Viewer.app/Contents/Link"_s),
                 into + u"/Viewer.app/Contents/Info.plist"_s);
    }

    // Each row with the exact text: where the toolbox's own check is missing, the library or a later
    // check may still refuse, but with another text ("beschädigt"), or not at all.
    void unzipRefuses_data() {
        QTest::addColumn<QList<ZipEntry>>("entries");
        QTest::addColumn<QString>("message");
        using T = ZipEntry::Type;
        const QString outside = testEnvironment().root() + u"/outside"_s;
        auto unsafe = [](const QString &name) -> QString {
            return u"Unsicherer Pfad im Archiv: „"_s + name + u"“."_s;
        };
        auto through = [](const QString &name) -> QString {
            return u"Unsicherer Pfad im Archiv: „"_s + name + u"“ führt über eine Verknüpfung."_s;
        };
        // Two wordings for a link that leads out: with its target when the link's own text already
        // leaves, without it when only following other links does. A null target picks the short
        // form, so the rows also pin down which check spoke.
        auto leaving = [](const QString &name, const QString &target = QString()) -> QString {
            return u"Verknüpfung zeigt aus dem Archiv heraus: „"_s + name +
                   (target.isNull() ? u"“."_s : u"“ → „"_s + target + u"“."_s);
        };
        auto unsupported = [](const QString &name) -> QString {
            return u"Nicht unterstützter Eintrag im Archiv: „"_s + name + u"“."_s;
        };
        QTest::newRow("dot dot") << QList<ZipEntry>{{T::file, u"../escaped"_s, "x"}}
                                 << unsafe(u"../escaped"_s);
        QTest::newRow("inner dot dot")
            << QList<ZipEntry>{{T::file, u"a/../../escaped"_s, "x"}} << unsafe(u"a/../../escaped"_s);
        // The path would end at "b", inside the folder, and is refused all the same: a ".." part
        // is enough, wherever the path ends.
        QTest::newRow("dot dot that stays inside")
            << QList<ZipEntry>{{T::file, u"a/../b"_s, "x"}} << unsafe(u"a/../b"_s);
        QTest::newRow("absolute") << QList<ZipEntry>{{T::file, outside + u"/escaped"_s, "x"}}
                                  << unsafe(outside + u"/escaped"_s);
        QTest::newRow("backslash") << QList<ZipEntry>{{T::file, u"..\\..\\escaped"_s, "x"}}
                                   << unsafe(u"../../escaped"_s); // the reader turns them into slashes
        QTest::newRow("absolute symlink")
            << QList<ZipEntry>{{T::symlink, u"tmp"_s, {}, u"/tmp"_s}} << leaving(u"tmp"_s, u"/tmp"_s);
        // The message names the link and not the file, so the archive must be refused at its first
        // entry, before anything is written through it.
        QTest::newRow("symlink to tmp then through it")
            << QList<ZipEntry>{{T::symlink, u"out"_s, {}, outside}, {T::file, u"out/escaped"_s, "x"}}
            << leaving(u"out"_s, outside);
        // From the folder "a", the first ".." reaches the top of the unpacked tree and the second
        // leaves it.
        QTest::newRow("symlink leaving") << QList<ZipEntry>{{T::symlink, u"a/up"_s, {}, u"../../outside"_s}}
                                         << leaving(u"a/up"_s, u"../../outside"_s);
        // Through the real tree it ends inside, but only by leaving the folder under its name.
        QTest::newRow("symlink leaving and coming back")
            << QList<ZipEntry>{{T::folder, u"a/"_s, {}, {}, 0755},
                               {T::symlink, u"a/back"_s, {}, u"../../entpackt/a"_s}}
            << leaving(u"a/back"_s, u"../../entpackt/a"_s);
        // Through the real tree it ends at the top (h leads three folders down); its text names
        // the folder above the top.
        QTest::newRow("symlink whose text leaves")
            << QList<ZipEntry>{{T::folder, u"a/b/c/"_s, {}, {}, 0755},
                               {T::symlink, u"h"_s, {}, u"a/b/c"_s},
                               {T::symlink, u"up"_s, {}, u"h/../../.."_s}}
            << leaving(u"up"_s, u"h/../../.."_s);
        // By its text, "l/.." in folder d is d itself. But l leads to the top of the tree, so
        // following it ends one folder above the top. This needs a check that resolves links
        // through links.
        QTest::newRow("chained links")
            << QList<ZipEntry>{{T::symlink, u"d/l"_s, {}, u".."_s}, {T::symlink, u"d/l2"_s, {}, u"l/.."_s}}
            << leaving(u"d/l2"_s);
        // The link b leads to the top, so "b/.." is already outside and the refusal names a/up.
        // The third link, which would climb one folder further, is not the one reported.
        QTest::newRow("chain of three links") << QList<ZipEntry>{{T::symlink, u"a/b"_s, {}, u".."_s},
                                                                 {T::symlink, u"a/up"_s, {}, u"b/.."_s},
                                                                 {T::symlink, u"a/up2"_s, {}, u"up/.."_s}}
                                              << leaving(u"a/up"_s);
        // The same two links as in "chained links", yet the message is about the file below them.
        // A name that passes through a link must be refused before the links themselves are judged
        // as a chain.
        QTest::newRow("write below a chained link")
            << QList<ZipEntry>{{T::symlink, u"d/l"_s, {}, u".."_s},
                               {T::symlink, u"d/l2"_s, {}, u"l/.."_s},
                               {T::file, u"d/l2/outside/escaped"_s, "x"}}
            << through(u"d/l2/outside/escaped"_s);
        QTest::newRow("folder entry at a chained link")
            << QList<ZipEntry>{{T::symlink, u"d/l"_s, {}, u".."_s},
                               {T::symlink, u"d/l2"_s, {}, u"l/.."_s},
                               {T::folder, u"d/l2/"_s, {}, {}, 0777}}
            << through(u"d/l2/"_s);
        // The name d is already taken by a folder from the same archive. Putting a link in its
        // place would redirect entries that come later.
        QTest::newRow("link entry in place of a folder")
            << QList<ZipEntry>{{T::folder, u"d/"_s, {}, {}, 0755}, {T::symlink, u"d"_s, {}, u"."_s}}
            << through(u"d"_s);
        // Here the last part of the name is the link. Opening it for writing would follow the link
        // and write to "real" instead of creating "alias".
        QTest::newRow("file entry in place of a link")
            << QList<ZipEntry>{{T::symlink, u"alias"_s, {}, u"real"_s}, {T::file, u"alias"_s, "x"}}
            << through(u"alias"_s);
        // The link stays inside the tree and would do no harm by itself. Writing through it is
        // still refused, so the rule does not depend on where a link leads.
        QTest::newRow("write through inner symlink")
            << QList<ZipEntry>{{T::folder, u"real/"_s, {}, {}, 0755},
                               {T::symlink, u"alias"_s, {}, u"real"_s},
                               {T::file, u"alias/file"_s, "x"}}
            << through(u"alias/file"_s);
        // A device would be made as such (as root); the seal refuses it later, unpacking already
        // does. (The ZIP reader gives a pipe as a plain file.)
        QTest::newRow("device")
            << QList<ZipEntry>{{T::file, u"Viewer.app/Contents/disk"_s, {}, {}, S_IFCHR | 0666}}
            << unsupported(u"Viewer.app/Contents/disk"_s);
    }
    void unzipRefuses() {
        QFETCH(QList<ZipEntry>, entries);
        QFETCH(QString, message);
        QString outside = testEnvironment().root() + u"/outside"_s;
        QDir().mkpath(outside);
        QString archive = work() + u"/download.zip"_s;
        writeZip(archive, entries);
        // The folder above the target is private; nothing in the archive may change that.
        const auto privateMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                 QFile::WriteUser | QFile::ExeUser;
        // Set after the archive is written and before unpacking. An entry such as "d/.." or a link
        // to ".." names this folder, and applying an entry's mode to it would show in the
        // comparison below.
        QVERIFY(QFile::setPermissions(work(), privateMode));
        auto result = waitForTask(failureOf(
            Installer::unzip(QUrl::fromLocalFile(archive), QUrl::fromLocalFile(work() + u"/entpackt"_s))));
        QCOMPARE(result.value_or(QString()), u"Entpacken fehlgeschlagen. "_s + message);
        // QFileInfo reports the rights of the current user beside those of the owner, which is why
        // the expected value holds both sets.
        QCOMPARE(QFileInfo(work()).permissions(), privateMode);
        // The rows aim at two places: absolute names and links at the outside folder, relative
        // ones such as "../escaped" at the work folder, one above "entpackt". Both must be
        // untouched, since a refusal that comes after the write would still give the right
        // message.
        QCOMPARE(treeOf(outside), QStringList());
        QVERIFY(!QFile::exists(work() + u"/escaped"_s));
    }

    void unzipLimits_data() {
        QTest::addColumn<Installer::UnzipLimits>("limits");
        QTest::addColumn<QString>("reason");
        Installer::UnzipLimits roomy;
        QTest::newRow("within the limits") << roomy << QString();
        auto bytes = roomy, entries = roomy, space = roomy;
        // The limit of 150000 lies between one entry and both: the first 100000 bytes fit and the
        // sum of 200000 does not. Only a check that adds up the entries can refuse this archive.
        bytes.maxBytes = 150000;
        QTest::newRow("too many bytes") << bytes << u"Entpackt wäre das Archiv größer als"_s;
        entries.maxEntries = 1;
        QTest::newRow("too many entries") << entries << u"Das Archiv enthält mehr als 1 Einträge."_s;
        // Free space less the reserve leaves 150000 bytes for 200000 bytes of content. Without the
        // reserve taken into account, the archive would seem to fit.
        space.freeBytes = space.reserveBytes + 150000;
        QTest::newRow("not enough free space") << space << u"nicht genug Platz frei"_s;
    }
    void unzipLimits() {
        QFETCH(Installer::UnzipLimits, limits);
        QFETCH(QString, reason);
        QString archive = work() + u"/download.zip"_s;
        // 200 kB of zeros packs into a few hundred bytes.
        writeZip(archive, {{ZipEntry::Type::file, u"Viewer.app/Contents/a"_s, QByteArray(100000, '\0')},
                           {ZipEntry::Type::file, u"Viewer.app/Contents/b"_s, QByteArray(100000, '\0')}});
        // Calls the synchronous form directly, which takes the limits as an argument; no disk has
        // to be full for the space row.
        QString message = failure([&] { Installer::unzipNow(archive, work() + u"/entpackt"_s, limits); });
        if (reason.isEmpty())
            QCOMPARE(message, QString());
        else
            QVERIFY2(message.startsWith(u"Entpacken fehlgeschlagen. "_s) && message.contains(reason),
                     qPrintable(message));
    }

    // Short link entries between files deep down: each folder on the way is looked at once, and a
    // link made later does not make the folders already seen pass for links, nor a link's name pass
    // for a folder.
    void unzipDeepPathsBetweenLinks_data() {
        // "DEEP" stands for the path of 300 nested folders, which the test fills in both in the
        // entry's name and in the expected message.
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("message");
        QTest::newRow("all unpacked") << QString() << QString();
        QTest::newRow("below a top link") << u"l7/d/x"_s << u"l7/d/x"_s;
        QTest::newRow("below a deep link") << u"DEEP/dl/x"_s << u"DEEP/dl/x"_s;
        QTest::newRow("file at a deep link") << u"DEEP/dl"_s << u"DEEP/dl"_s;
    }
    void unzipDeepPathsBetweenLinks() {
        QFETCH(QString, last);
        QFETCH(QString, message);
        using T = ZipEntry::Type;
        const int depth = 300, links = 100;
        QString deep = QStringList(depth, u"d"_s).join(u'/');
        QList<ZipEntry> entries;
        // Links and files alternate, so each new link arrives while the long folder path is
        // already known. Whatever unpacking remembers about folders has to stay right across 100
        // such changes.
        for (int i = 0; i < links; ++i) {
            entries.append({T::symlink, u"l"_s + QString::number(i), {}, u"d"_s});
            entries.append({T::file, deep + u"/f"_s + QString::number(i), "x"});
        }
        // This link sits at the very bottom and is made after the 100 files there. The rows with
        // DEEP/dl then go below it or replace it.
        entries.append({T::symlink, deep + u"/dl"_s, {}, u".."_s});
        if (!last.isEmpty())
            entries.append({T::file, QString(last).replace(u"DEEP"_s, deep), "x"});
        QString archive = work() + u"/download.zip"_s;
        writeZip(archive, entries);
        QString into = work() + u"/entpackt"_s;
        QString result = failure([&] { Installer::unzipNow(archive, into); });
        if (message.isEmpty()) {
            QCOMPARE(result, QString());
            QCOMPARE(QFile::symLinkTarget(into + u"/l42"_s), into + u"/d"_s);
            // The first and the last file stand for all of them: the last one was unpacked after
            // the remembered folders had met 100 links.
            for (int i : {0, links - 1})
                QVERIFY(QFileInfo(into + u'/' + deep + u"/f"_s + QString::number(i)).isFile());
        } else {
            QCOMPARE(result, u"Entpacken fehlgeschlagen. Unsicherer Pfad im Archiv: „"_s +
                                 QString(message).replace(u"DEEP"_s, deep) +
                                 u"“ führt über eine Verknüpfung."_s);
        }
    }

    // A cancel reaches unpacking between entries: the archive arrives through a pipe, and the flag
    // is set while the first entry is out and the rest has not arrived.
    void unzipStopsWhenCancelled() {
        QList<ZipEntry> entries;
        QByteArray first(65536, '\0');
        // Random bytes hardly compress, so the entry takes up about 64 KiB in the archive too.
        // Zeros would shrink to almost nothing, and the first entry could not be told apart from
        // the rest in the pipe.
        for (auto &byte : first)
            byte = char(QRandomGenerator::global()->generate());
        entries.append({ZipEntry::Type::file, u"Viewer.app/Contents/first"_s, first});
        for (int i = 0; i < 500; ++i)
            entries.append({ZipEntry::Type::file, u"Viewer.app/Contents/f"_s + QString::number(i), "x"});
        QString source = work() + u"/source.zip"_s;
        writeZip(source, entries);
        QFile sourceFile(source);
        QVERIFY(sourceFile.open(QIODevice::ReadOnly));
        QByteArray bytes = sourceFile.readAll();
        // These four bytes start a ZIP entry's local header. The search begins at 4 to step over
        // the first entry's own header at 0.
        qsizetype second = bytes.indexOf("PK\x03\x04", 4);
        // Guards against the same four bytes turning up by chance in the random data: the real
        // second header lies beyond the whole first entry.
        QVERIFY(second > first.size());

        QString pipe = work() + u"/download.zip"_s;
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QString into = work() + u"/entpackt"_s;
        // The unpacking thread holds a bare pointer to this flag, so the flag must live until that
        // thread has finished.
        auto cancelled = std::make_unique<std::atomic<bool>>(false);
        // Written on the other thread and read here after waitForFinished, which orders the two
        // accesses; no lock is needed.
        bool stoppedByCancel = false;
        QString otherFailure;
        QFuture<void> running = QtConcurrent::run([&] {
            try {
                Installer::unzipNow(pipe, into, cancelled.get());
            } catch (const DownloadCancelled &) {
                stoppedByCancel = true;
            } catch (const std::exception &error) {
                otherFailure = userFacingDescription(error);
            }
        });
        QFile writer(pipe);
        // Opening the pipe for writing waits until the unpacking thread has opened it for reading,
        // so from here on both ends are connected.
        QVERIFY(writer.open(QIODevice::WriteOnly));
        // Once the unpacking has stopped, nobody reads the rest.
        auto previous = std::signal(SIGPIPE, SIG_IGN);
        // Covers the checks below, which leave the function when they fail. The pipe is closed
        // first, since its end is what lets a waiting reader finish; only then can the thread be
        // joined. Without the wait, the thread would go on using locals that no longer exist.
        auto done = qScopeGuard([&] {
            writer.close();
            running.waitForFinished();
            std::signal(SIGPIPE, previous);
        });
        // The first entry and the start of the next: the reader looks a little past the first
        // entry's data before it counts the entry as done.
        qsizetype part = second + 30;
        // 30 bytes are the fixed part of a ZIP local header, so the reader gets the start of the
        // second entry but not its name or data. The amount written is more than the pipe usually
        // holds, so this call may wait for the reader to catch up.
        QCOMPARE(writer.write(bytes.left(part)), part);
        writer.flush();
        // The full size on disk shows that the first entry is out. Setting the flag earlier could
        // stop the unpacking before it had begun, which would not test the gap between entries.
        QVERIFY(QTest::qWaitFor(
            [&] { return QFileInfo(into + u"/Viewer.app/Contents/first"_s).size() == first.size(); }, 30000));
        *cancelled = true;
        // The result is not checked on purpose: the reader may already have stopped, and the write
        // then fails with a broken pipe.
        writer.write(bytes.mid(part));
        // From here the same steps are done by hand, because the results may only be read once the
        // thread has ended. The guard is dismissed so that it does not repeat them.
        done.dismiss();
        writer.close();
        running.waitForFinished();
        std::signal(SIGPIPE, previous);
        QCOMPARE(otherFailure, QString());
        QVERIFY(stoppedByCancel);
        // The last of the 500 small entries must be absent. A cancel noticed only at the end would
        // have unpacked it.
        QVERIFY(!QFile::exists(into + u"/Viewer.app/Contents/f499"_s));
    }

    void unzipDamagedArchives() {
        QString good = work() + u"/good.zip"_s;
        writeZip(good,
                 {{ZipEntry::Type::file, u"Viewer.app/Contents/Info.plist"_s, QByteArray(100000, 'x')}});
        QFile source(good);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // Half of the file keeps a valid beginning but loses the central directory at the end,
        // whereas the other file is no archive from its first byte. Both must end in the same
        // text.
        writeFile(work() + u"/truncated.zip"_s, bytes.left(bytes.size() / 2));
        writeFile(work() + u"/corrupt.zip"_s, QByteArray(5000, '\x7f'));
        for (const QString &name : {u"truncated.zip"_s, u"corrupt.zip"_s}) {
            auto result = waitForTask(failureOf(Installer::unzip(
                QUrl::fromLocalFile(work() + u'/' + name), QUrl::fromLocalFile(work() + u"/out-"_s + name))));
            QVERIFY(result);
            // German only: the library's English text stays out.
            QCOMPARE(*result,
                     u"Entpacken fehlgeschlagen. Das Archiv ist beschädigt oder kein gültiges ZIP-Archiv."_s);
        }
    }

    void findApp() {
        QString folder = work() + u"/entpackt"_s;
        QDir().mkpath(folder + u"/Foo/Foo.app"_s);
        QDir().mkpath(folder + u"/Bar.APP"_s);
        // Neither folder counts as an app: Foo.app lies one level too deep, and the ending of
        // Bar.APP is in capitals.
        QCOMPARE(failure([&] { Installer::findApp(QUrl::fromLocalFile(folder)); }),
                 u"Im Archiv wurde keine App gefunden."_s);
        QDir().mkpath(folder + u"/Zeta.app"_s);
        QDir().mkpath(folder + u"/Alpha.app"_s);
        // With two apps the first by name wins. Alpha.app was created after Zeta.app, so the order
        // of creation cannot give this result by chance.
        QCOMPARE(Installer::findApp(QUrl::fromLocalFile(folder)).toLocalFile(), folder + u"/Alpha.app"_s);

        // A bundle, or its Contents, that is a link to somewhere else is refused.
        const QString refused =
            u"Die App im Archiv ist kein gewöhnlicher Ordner. Sie wurde nicht installiert."_s;
        QString linked = work() + u"/linked"_s;
        QDir().mkpath(linked);
        // The link leads to the folder of a real app, which would be accepted if it were found
        // directly. "Aaa" is the only candidate in this folder, so nothing else can be picked
        // instead.
        QVERIFY(QFile::link(folder + u"/Zeta.app"_s, linked + u"/Aaa.app"_s));
        QCOMPARE(failure([&] { Installer::findApp(QUrl::fromLocalFile(linked)); }), refused);
        QString contents = work() + u"/contents"_s;
        QDir().mkpath(contents + u"/Aaa.app"_s);
        // The bundle itself is an ordinary folder this time, and only its Contents leads
        // elsewhere. Checking the outer folder alone would miss it.
        QVERIFY(QFile::link(folder + u"/Zeta.app"_s, contents + u"/Aaa.app/Contents"_s));
        QCOMPARE(failure([&] { Installer::findApp(QUrl::fromLocalFile(contents)); }), refused);
    }

    // The status column steers the expected text in signatures(): 0 expects no failure, -1 the
    // text that the signature could not be read, and any other number the refusal that quotes this
    // number.
    void signatures_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("withTeam");
        QTest::addColumn<int>("status");
        QTest::newRow("intact") << u"none"_s << true << 0;
        QTest::newRow("intact without team") << u"none"_s << false << 0;
        QTest::newRow("file changed") << u"changed"_s << true << -67054;
        QTest::newRow("file removed") << u"removed"_s << true << -67054;
        QTest::newRow("file added") << u"added"_s << true << -67054;
        QTest::newRow("symlink retargeted") << u"retargeted"_s << true << -67054;
        QTest::newRow("symlink out of the bundle") << u"outward"_s << true << -67054;
        QTest::newRow("nested unsigned") << u"nested unsigned"_s << true << -67062;
        QTest::newRow("nested changed") << u"nested changed"_s << true << -67054;
        QTest::newRow("signature blob altered") << u"blob"_s << true << -67061;
        QTest::newRow("unknown anchor") << u"foreign"_s << true << -67050;
        // Without a team the same bundle passes: neither the anchor nor the team is then required,
        // only that the signature fits the contents.
        QTest::newRow("unknown anchor, no team") << u"foreign"_s << false << 0;
        QTest::newRow("other team") << u"stranger"_s << true << -67050;
        QTest::newRow("other team, no team asked") << u"stranger"_s << false << 0;
        QTest::newRow("not signed") << u"unsigned"_s << false << -67062;
        QTest::newRow("file beside Contents") << u"beside"_s << true << -67054;
        QTest::newRow("extra file in the signature folder") << u"signature extra"_s << true << -67054;
        QTest::newRow("hidden file in the signature folder") << u"signature hidden"_s << true << -67054;
        QTest::newRow("bundle in the signature folder") << u"signature bundle"_s << true << -67054;
        QTest::newRow("seal is a link") << u"seal link"_s << true << -67054;
        QTest::newRow("seal larger than 16 MB") << u"seal huge"_s << true << -67054;
        QTest::newRow("chained links out of the bundle") << u"chain"_s << true << -67054;
        QTest::newRow("absolute link") << u"absolute"_s << true << -67054;
        QTest::newRow("leaf without extended key usage") << u"no usage"_s << true << -67050;
        QTest::newRow("leaf for servers, not code") << u"server usage"_s << true << -67050;
        QTest::newRow("link out of the bundle and back in") << u"out and back"_s << true << -67054;
        QTest::newRow("link whose text leaves the bundle") << u"text leaves"_s << true << -67054;
        // Weak cryptography under the anchor: the signature's own digest makes it invalid whoever
        // signed; everything about the certificates fails the requirement.
        QTest::newRow("chain through an intermediate") << u"intermediate"_s << true << 0;
        QTest::newRow("RSA 2048 leaf") << u"rsa 2048"_s << true << 0;
        QTest::newRow("SHA-512 signature digest") << u"sha512 digest"_s << true << 0;
        QTest::newRow("RSA 512 leaf") << u"rsa 512"_s << true << -67050;
        QTest::newRow("RSA 1024 leaf") << u"rsa 1024"_s << true << -67050;
        // Certificate and digest are both at fault here. The expected number is that of the digest
        // rows, so the signature must be judged before the certificate.
        QTest::newRow("RSA 512 leaf, MD5 signature digest") << u"rsa 512 md5"_s << true << -67061;
        QTest::newRow("MD5 signature digest") << u"md5 digest"_s << true << -67061;
        // Asking for no team drops the requirement on the certificate but not this check, unlike
        // in the "unknown anchor, no team" row.
        QTest::newRow("MD5 signature digest, no team") << u"md5 digest"_s << false << -67061;
        QTest::newRow("SHA-1 signature digest") << u"sha1 digest"_s << true << -67061;
        QTest::newRow("MD5-signed certificate") << u"md5 certificate"_s << true << -67050;
        QTest::newRow("SHA-1-signed certificate") << u"sha1 certificate"_s << true << -67050;
        QTest::newRow("leaf without key usage") << u"no key usage"_s << true << -67050;
        QTest::newRow("leaf without digitalSignature") << u"no digital signature"_s << true << -67050;
        QTest::newRow("leaf that is a CA") << u"ca leaf"_s << true << -67050;
        QTest::newRow("leaf that is a CA signing certificates") << u"signing ca leaf"_s << true << -67050;
        QTest::newRow("intermediate limited to serverAuth") << u"server intermediate"_s << true << -67050;
        QTest::newRow("name that is not text") << u"raw name"_s << true << -67054;
        QTest::newRow("Contents is a link") << u"contents link"_s << true << -1;
        QTest::newRow("bundle is a link") << u"bundle link"_s << true << -1;
    }
    void signatures() {
        QFETCH(QString, fault);
        QFETCH(bool, withTeam);
        QFETCH(int, status);
        // The bundle is signed before the fault is made. Some faults below leave the seal as it
        // was, so the contents no longer match it; others sign once more, so that the seal matches
        // and the refusal must come from the shape of the link or name.
        QString bundle = signedBundle(u"Viewer"_s, signers.value(fault));
        QString contents = bundle + u"/Contents"_s;
        QString signature = contents + u"/_CodeSignature"_s;
        if (fault == u"changed"_s)
            writeFile(contents + u"/Resources/notes.txt"_s, "Hallo!");
        else if (fault == u"removed"_s)
            QFile::remove(contents + u"/Resources/notes.txt"_s);
        else if (fault == u"added"_s)
            writeFile(contents + u"/Resources/extra.txt"_s, "neu");
        else if (fault == u"retargeted"_s) {
            QFile::remove(contents + u"/Resources/current.txt"_s);
            QFile::link(u"../Info.plist"_s, contents + u"/Resources/current.txt"_s);
        } else if (fault == u"outward"_s) {
            QFile::link(u"../../../../outside"_s, contents + u"/Resources/away"_s);
            // sign returns the problem, if there is one, so the negation means that signing
            // worked. The new seal includes the link, and the row fails because of where the link
            // leads and not because it was unknown to the seal.
            QVERIFY(!CodeSigning::sign(bundle, maker.certificate, maker.key));
        } else if (fault == u"nested unsigned"_s) {
            QDir(contents + u"/Helpers/Helper.app/Contents/_CodeSignature"_s).removeRecursively();
        } else if (fault == u"nested changed"_s)
            writeFile(contents + u"/Helpers/Helper.app/Contents/Info.plist"_s, "<plist/>");
        else if (fault == u"blob"_s) {
            QFile blob(contents + u"/_CodeSignature/CodeSignature"_s);
            QVERIFY(blob.open(QIODevice::ReadWrite));
            QByteArray bytes = blob.readAll();
            // XOR with a value other than 0 is sure to change the byte, whatever it was. The
            // length stays the same, so the signature is damaged and not cut short.
            bytes[bytes.size() - 10] = char(bytes[bytes.size() - 10] ^ 0x55);
            blob.seek(0);
            blob.write(bytes);
        } else if (fault == u"unsigned"_s)
            QDir(contents + u"/_CodeSignature"_s).removeRecursively();
        else if (fault == u"beside"_s)
            writeFile(bundle + u"/run.sh"_s, "#!/bin/sh\n");
        else if (fault == u"signature extra"_s)
            writeFile(signature + u"/run.sh"_s, "#!/bin/sh\n");
        else if (fault == u"signature hidden"_s)
            writeFile(signature + u"/.hidden"_s, "x");
        else if (fault == u"signature bundle"_s)
            makeBundle(signature, u"Inner"_s);
        else if (fault == u"seal link"_s) {
            // The seal keeps its content and is only reached through a link now. Its bytes still
            // fit the signature, so nothing but the link can cause the refusal.
            QVERIFY(QFile::rename(signature + u"/CodeResources"_s, work() + u"/CodeResources"_s));
            QVERIFY(QFile::link(work() + u"/CodeResources"_s, signature + u"/CodeResources"_s));
        } else if (fault == u"seal huge"_s) {
            QFile seal(signature + u"/CodeResources"_s);
            QVERIFY(seal.open(QIODevice::Append));
            // (16 << 20) + 1 is 16777217, one byte above 16 MiB. resize extends the file without
            // writing the data out.
            QVERIFY(seal.resize((16 << 20) + 1));
        } else if (fault == u"chain"_s || fault == u"absolute"_s) {
            // Each link alone stays inside the bundle by its name; together they climb out of it.
            if (fault == u"chain"_s) {
                // Followed in turn, b is the bundle, up is the folder above it and up2 the folder
                // above that. Read as plain text, "b/.." and "up/.." both name Contents.
                QFile::link(u".."_s, contents + u"/b"_s);
                QFile::link(u"b/.."_s, contents + u"/up"_s);
                QFile::link(u"up/.."_s, contents + u"/up2"_s);
            } else {
                QFile::link(work(), contents + u"/Resources/work"_s);
            }
            QVERIFY(!CodeSigning::sign(bundle, maker.certificate, maker.key));
        } else if (fault == u"raw name"_s) {
            // Beside a sealed file whose name is the replacement character, an unsealed one whose
            // name is a byte that is no text at all: both would read as the same name.
            writeFile(contents + u"/MacOS/\ufffd"_s, "sealed");
            // The seal is made while only the file with the replacement character exists, so the
            // second file is the one it does not know.
            QVERIFY(!CodeSigning::sign(bundle, maker.certificate, maker.key));
            QByteArray raw = QFile::encodeName(contents + u"/MacOS/"_s) + "\xff";
            // The plain system call is used because the byte 0xff is not valid in UTF-8 and a
            // QString path could not carry it unchanged.
            int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0755);
            QVERIFY(fd >= 0);
            ::close(fd);
        } else if (fault == u"out and back"_s) {
            // Through the real tree the link ends inside the bundle, but only by leaving it under
            // the bundle's current name: placed elsewhere, it leads somewhere else.
            QVERIFY(
                QFile::link(u"../../../Viewer.app/Contents/Info.plist"_s, contents + u"/Resources/back"_s));
            // Makes sure that the link really works in this place. A link that led nowhere could
            // be refused for that reason and prove nothing.
            QVERIFY(QFileInfo(contents + u"/Resources/back"_s).isFile());
            QVERIFY(!CodeSigning::sign(bundle, maker.certificate, maker.key));
        } else if (fault == u"text leaves"_s) {
            // Through the real tree "up" ends at the bundle itself (h leads four folders down from
            // the bundle); read as text it names the folder above the bundle.
            QVERIFY(QFile::link(u"../Helpers/Helper.app/Contents"_s, contents + u"/Resources/h"_s));
            // Followed from Helper.app/Contents, the four steps up pass Helper.app, Helpers and
            // Contents and end at Viewer.app. As text from Resources, the first ".." only cancels
            // h, and the other three lead to Contents, Viewer.app and the folder above it.
            QVERIFY(QFile::link(u"h/../../../.."_s, contents + u"/Resources/up"_s));
            QCOMPARE(QFileInfo(contents + u"/Resources/up"_s).canonicalFilePath(),
                     QFileInfo(bundle).canonicalFilePath());
            QVERIFY(!CodeSigning::sign(bundle, maker.certificate, maker.key));
        } else if (fault == u"contents link"_s) {
            // The whole Contents, signature included, moves out and is reached through a link. The
            // seal would still fit, so the expected text says that the signature could not be read
            // and quotes no number.
            QVERIFY(QDir().rename(contents, work() + u"/RealContents"_s));
            QVERIFY(QFile::link(work() + u"/RealContents"_s, contents));
        } else if (fault == u"bundle link"_s) {
            QVERIFY(QDir().rename(bundle, work() + u"/Real.app"_s));
            QVERIFY(QFile::link(work() + u"/Real.app"_s, bundle));
        }

        auto teamId = withTeam ? std::optional(team) : std::nullopt;
        QString message = failure(
            [&] { Installer::verifySignature(QUrl::fromLocalFile(bundle), teamId, authority.certificate); });
        // The text is built from the status, so a row fails when the bundle is refused for another
        // reason than the one it names.
        QString expected = status == 0 ? QString()
                           : status == -1
                               ? u"Die Signatur der App konnte nicht gelesen werden."_s
                               : u"Signaturprüfung fehlgeschlagen (Code "_s + QString::number(status) +
                                     u"). Die App wurde nicht installiert."_s;
        QCOMPARE(message, expected);
        // The signing tool gives the same verdict.
        QProcess tool;
        tool.start(QStringLiteral(CODESIGN_TOOL),
                   {u"verify"_s, u"--anchor"_s, authority.certificate, u"--team"_s, team, bundle});
        QVERIFY(tool.waitForFinished(30000));
        // The tool is given the team in every run, so its verdict can only be compared with rows
        // that ask for the team too. Just acceptance or refusal is compared, not the number.
        if (withTeam)
            QCOMPARE(tool.exitCode() == 0, status == 0);
    }

    // A folder the checking user cannot list hides what lies below it: the walk must fail, not stop.
    void sealWalkFailsOnAFolderItCannotList() {
        // Beside the test's private root, which the other user could not enter.
        QTemporaryDir shared(QFileInfo(testEnvironment().root()).absolutePath() + u"/walk-XXXXXX"_s);
        // QTemporaryDir makes its folder for the owner alone. The other user has to be able to
        // enter and read it to reach the bundle and the anchor.
        QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                 QFile::ExeGroup);
        // No sealed files at all: before the fix, the walk stopped at the closed folder and found
        // exactly the empty seal.
        QString bundle = shared.path() + u"/Viewer.app"_s;
        QDir().mkpath(bundle + u"/Contents"_s);
        // Signed while Contents holds no files. The payload written next is therefore unknown to
        // the seal, and a walk that gets to it must refuse the bundle.
        QVERIFY(!CodeSigning::sign(bundle, maker.certificate, maker.key));
        writeFile(bundle + u"/Contents/A/Closed/payload"_s, "#!/bin/sh\n");
        QString anchors = shared.path() + u"/anchors.pem"_s;
        // The original lies below the private root, which the other user cannot enter; an
        // unreadable anchor would make the tool fail for the wrong reason.
        QVERIFY(QFile::copy(authority.certificate, anchors));

        QProcess tool;
        if (geteuid() == 0) {
            // Root lists every folder: check as an ordinary user that owns the bundle.
            const uid_t nobody = 65534;
            // The owner changes before the mode is set below, so that it is the owner bits that
            // apply to the checking user.
            QVERIFY(QProcess::execute(u"chown"_s, {u"-R"_s, u"65534:65534"_s, bundle}) == 0);
            // Runs in the child between fork and exec. The groups go first and the user last, as
            // the right to change groups is lost with root. A failed step ends the child with 99,
            // which the check for exit code 1 does not accept, so the tool cannot run as root
            // unnoticed.
            tool.setChildProcessModifier([] {
                if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                    _exit(99);
            });
        }
        // The owner may enter and write but not read: the folder can be passed through, yet its
        // names cannot be listed.
        QFile::setPermissions(bundle + u"/Contents/A/Closed"_s,
                              QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        tool.start(QStringLiteral(CODESIGN_TOOL), {u"verify"_s, u"--anchor"_s, anchors, bundle});
        QVERIFY(tool.waitForFinished(30000));
        // Opened again before any check on the result, as the temporary folder could otherwise not
        // be removed by an ordinary user.
        QFile::setPermissions(bundle + u"/Contents/A/Closed"_s,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray said = tool.readAllStandardOutput() + tool.readAllStandardError();
        // Both the exit code and the number are required, because a tool that failed to start or
        // to read the anchor would also not succeed.
        QVERIFY2(tool.exitCode() == 1 && said.contains("-67054"), said.constData());
    }

    void signatureEdgeCases() {
        QCOMPARE(failure([&] {
                     Installer::verifySignature(QUrl::fromLocalFile(work() + u"/none.app"_s), team,
                                                authority.certificate);
                 }),
                 u"Die Signatur der App konnte nicht gelesen werden."_s);
        // The bundle is intact, so the refusal is about the team alone. A requirement holds the
        // team in quotation marks, as in the text compiled further down, and a mark inside the
        // team would end it early and let the rest count as a rule.
        QCOMPARE(failure([&] {
                     Installer::verifySignature(QUrl::fromLocalFile(signedBundle()), u"BAD\" or anything"_s,
                                                authority.certificate);
                 }),
                 u"Signaturprüfung nicht möglich."_s);
        // These are requirements the compiler does not support. It has to give nothing for them,
        // since a part that was quietly skipped would leave a weaker rule than the text says.
        for (const QString &text :
             {u"anchor apple"_s, u"identifier foo"_s, u"anchor trusted or anchor apple generic"_s})
            QVERIFY2(!CodeSigning::compileRequirement(text), qPrintable(text));
        // The form with both parts fills both fields: the anchor is required and the leaf's unit
        // must be X.
        auto both =
            CodeSigning::compileRequirement(u"anchor trusted and certificate leaf[subject.OU] = \"X\""_s);
        QVERIFY(both && both->anchor && both->leafUnit == u"X"_s);
    }

    void placeIntoMissingFolder() {
        QString bundle = makeBundle(work() + u"/entpackt"_s, u"Viewer"_s);
        QString target = testEnvironment().userApplications() + u"/Viewer.app"_s;
        // The user's application folder has not been created by this test, so place has to make
        // it. The last argument is the work folder, where a replaced copy would go.
        Installer::place(QUrl::fromLocalFile(bundle), QUrl::fromLocalFile(target),
                         QUrl::fromLocalFile(work()));
        QVERIFY(QFile::exists(target + u"/Contents/Info.plist"_s));
        // The bundle is moved, not copied; nothing may stay behind where it was unpacked.
        QVERIFY(!QFile::exists(bundle));
        // Hidden names are listed as well, because the new copy is first staged beside its target
        // under a name that begins with a dot.
        QCOMPARE(QDir(testEnvironment().userApplications())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Viewer.app"_s});
    }

    void placeOverExistingCopy() {
        QString apps = testEnvironment().systemApplications();
        makeBundle(apps, u"Viewer"_s, {.version = u"1.0"_s});
        QString bundle = makeBundle(work() + u"/entpackt"_s, u"Viewer"_s, {.version = u"2.0"_s});
        Installer::place(QUrl::fromLocalFile(bundle), QUrl::fromLocalFile(apps + u"/Viewer.app"_s),
                         QUrl::fromLocalFile(work()));
        QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Viewer.app"_s});
        QVERIFY(QFile(apps + u"/Viewer.app/Contents/Info.plist"_s).open(QIODevice::ReadOnly));
        // The replaced version is kept in the work folder under a prefixed name and not deleted by
        // place itself.
        QVERIFY(QFile::exists(work() + u"/vorherige-Viewer.app/Contents/Info.plist"_s));
    }

    // The hint to pick the user's own folder comes only where that choice would help: a new
    // install that was headed for another folder.
    void placeIntoReadOnlyFolder_data() {
        QTest::addColumn<bool>("userFolder");
        QTest::addColumn<bool>("oldCopy");
        QTest::addColumn<bool>("hint");
        QTest::newRow("update in the system folder") << false << true << false;
        QTest::newRow("new in the system folder") << false << false << true;
        QTest::newRow("new in the user's folder") << true << false << false;
    }
    void placeIntoReadOnlyFolder() {
        QFETCH(bool, userFolder);
        QFETCH(bool, oldCopy);
        QFETCH(bool, hint);
        QString apps =
            userFolder ? testEnvironment().userApplications() : testEnvironment().systemApplications();
        // The folder has to exist before it is made read-only; otherwise the test would be about
        // creating it.
        QDir().mkpath(apps);
        if (oldCopy)
            makeBundle(apps, u"Viewer"_s, {.version = u"1.0"_s});
        QStringList before = treeOf(apps);
        QString bundle = makeBundle(work() + u"/entpackt"_s, u"Viewer"_s, {.version = u"2.0"_s});
        if (!makeReadOnly(apps, true))
            QSKIP("cannot make a folder read-only here");
        // Known before anything is fetched, and the same when placing.
        std::optional<bool> helpsBefore, helpsWhenPlacing;
        // The field stays unset if nothing is thrown, so a check that wrongly lets the folder pass
        // differs from one that refuses without the hint.
        try {
            Installer::checkCanPlace(apps + u"/Viewer.app"_s);
        } catch (const Installer::NoWriteAccess &refused) {
            helpsBefore = refused.userFolderHelps;
        }
        QString message;
        try {
            Installer::place(QUrl::fromLocalFile(bundle), QUrl::fromLocalFile(apps + u"/Viewer.app"_s),
                             QUrl::fromLocalFile(work()));
        } catch (const Installer::NoWriteAccess &refused) {
            message = refused.message;
            helpsWhenPlacing = refused.userFolderHelps;
        }
        // Lifted before the checks, since a failing one returns and would leave a folder that the
        // next reset cannot empty.
        makeReadOnly(apps, false);
        QCOMPARE(message, u"Keine Schreibrechte für "_s + apps + u"."_s);
        QCOMPARE(helpsBefore, hint);
        QCOMPARE(helpsWhenPlacing, hint);
        QCOMPARE(treeOf(apps), before);
        // After the refusal the unpacked bundle is still there, so it could be placed in another
        // folder without a new download.
        QVERIFY(QFile::exists(bundle + u"/Contents/Info.plist"_s));
    }

    // Where the filesystem cannot swap two names, the old copy is renamed aside first; when the
    // new one then cannot take its place, the old one must come back.
    void placeMovesTheOldCopyBackWhenTheNewOneCannotFollow() {
        QString apps = testEnvironment().systemApplications();
        makeBundle(apps, u"Viewer"_s, {.version = u"1.0"_s});
        QStringList before = treeOf(apps);
        QString bundle = makeBundle(work() + u"/entpackt"_s, u"Viewer"_s, {.version = u"2.0"_s});
        bool movedAside = false;
        // Turning the exchange off forces the way with two renames. The probe is then called
        // between them, when the old copy is already aside and the new one not yet in place.
        Installer::setPlacementProbe(
            {.reached =
                 [&](Installer::PlacementProbe::Step step) {
                     if (step != Installer::PlacementProbe::Step::asideMoved)
                         return;
                     movedAside = true;
                     // The staged copy vanishes: the second rename fails.
                     for (const QString &name :
                          QDir(apps).entryList({u".Viewer.app.new-*"_s}, QDir::AllEntries | QDir::Hidden))
                         FileMoves::removeTree(apps + u'/' + name);
                 },
             .allowExchange = false});
        QString message = failure([&] {
            Installer::place(QUrl::fromLocalFile(bundle), QUrl::fromLocalFile(apps + u"/Viewer.app"_s),
                             QUrl::fromLocalFile(work()));
        });
        // The probe applies to every later call of place and its function refers to locals of this
        // test, so it is removed before anything can return.
        Installer::setPlacementProbe({});
        // Shows that the step was reached at all. Without it, an early refusal would leave the
        // folder unchanged too and pass the checks below.
        QVERIFY(movedAside);
        QVERIFY(message.startsWith(u"Keine Schreibrechte für "_s));
        // Equal trees mean two things here: the old copy is back under its name, and neither a
        // staged nor an aside copy is left over.
        QCOMPARE(treeOf(apps), before);
    }

    // A tree deeper than the removal walks at once is still removed completely.
    void removingAVeryDeepTree() {
        QString top = work() + u"/deep"_s;
        QString path = top;
        // The 600 levels add only 1200 characters to the path, so it can still be created and
        // written by its full name.
        for (int level = 0; level < 600; ++level)
            path += u"/d"_s;
        QVERIFY(QDir().mkpath(path));
        writeFile(path + u"/big"_s, "x");
        QVERIFY(FileMoves::removeTree(top));
        QVERIFY(!QFileInfo::exists(top));
    }

    void placeAcrossFilesystems() {
        QString shm = u"/dev/shm"_s;
        struct stat memory {
        }, disk{};
        // A rename works within one filesystem only. Equal device numbers mean that no copy would
        // be needed, and the test would not reach the code it is for.
        if (stat("/dev/shm", &memory) != 0 ||
            stat(QFile::encodeName(testEnvironment().root()).constData(), &disk) != 0 ||
            memory.st_dev == disk.st_dev)
            QSKIP("no second filesystem to move across");
        QTemporaryDir unpacked(shm + u"/toolbox-test-XXXXXX"_s);
        QString bundle = signedBundle();
        QString moved = unpacked.path() + u"/Viewer.app"_s;
        // Renaming a folder to another filesystem fails as a rule, and mv then copies it with its
        // links and modes. The bundle that place receives is thus on the other filesystem before
        // the step under test begins.
        QVERIFY(QDir().rename(bundle, moved) || QProcess::execute(u"mv"_s, {bundle, moved}) == 0);
        QString apps = testEnvironment().systemApplications();
        makeBundle(apps, u"Viewer"_s, {.version = u"0.1"_s});
        Installer::place(QUrl::fromLocalFile(moved), QUrl::fromLocalFile(apps + u"/Viewer.app"_s),
                         QUrl::fromLocalFile(work()));
        QCOMPARE(QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"Viewer.app"_s});
        // Symlinks, modes and the seal survive the copy.
        QCOMPARE(QFile::symLinkTarget(apps + u"/Viewer.app/Contents/Resources/current.txt"_s),
                 apps + u"/Viewer.app/Contents/Resources/notes.txt"_s);
        QVERIFY(QFileInfo(apps + u"/Viewer.app/Contents/MacOS/viewer"_s).isExecutable());
        // The seal covers files and links, so a copy that lost or altered one of them would be
        // refused here even if the checks above miss it.
        QCOMPARE(failure([&] {
                     Installer::verifySignature(QUrl::fromLocalFile(apps + u"/Viewer.app"_s), team,
                                                authority.certificate);
                 }),
                 QString());
    }
};

TOOLBOX_TEST_MAIN(InstallerTest)
#include "tst_installer.moc"
