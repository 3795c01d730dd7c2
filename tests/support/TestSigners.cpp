/*
 * Creates the keys and certificates that install tests sign with, and turns folders into archive
 * bytes. make() fills a folder on disk that outlives the struct, so the suite has to call remove()
 * when it ends.
 */
#include "support/TestSigners.h"

#include "ZipWriter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

TestSigners TestSigners::make(const QString &suite) {
    TestSigners signers;
    // Beside the root, not in it, so reset() leaves the keys alone; suite "panel" in process 42
    // gets "panel-keys-42".
    signers.folder = testEnvironment().root() + u"/../"_s + suite + u"-keys-"_s +
                     QString::number(QCoreApplication::applicationPid());
    const QString &keys = signers.folder;
    signers.authority = SigningIdentity::makeAuthority(keys, u"ca"_s, u"Test CA"_s);
    signers.maker =
        SigningIdentity::makeLeaf(keys, u"maker"_s, u"Quenlor"_s, u"Q7LN4R2T9K"_s, signers.authority);
    signers.stranger =
        SigningIdentity::makeLeaf(keys, u"stranger"_s, u"Fremd"_s, u"OTHERTEAM1"_s, signers.authority);
    // Needed only to issue the outsider, so it is not kept in the struct.
    auto otherAuthority = SigningIdentity::makeAuthority(keys, u"other-ca"_s, u"Andere CA"_s);
    signers.outsider =
        SigningIdentity::makeLeaf(keys, u"outsider"_s, u"Jemand"_s, u"SOMEONE123"_s, otherAuthority);
    return signers;
}

void TestSigners::remove() const {
    QDir(folder).removeRecursively();
}

QByteArray zippedBytes(const QString &folder) {
    QString archive = folder + u".zip"_s;
    zipFolder(folder, archive);
    QFile file(archive);
    // An unreadable archive yields empty bytes, not a test failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
