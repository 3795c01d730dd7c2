/*
 * Builds a large signed app bundle on disk as input for install benchmarks. Keys come first, then
 * the plist and resource files, and the signature last, once the contents are complete.
 */
#include "HeavyBundle.h"

#include "BuildConfig.h"
#include "SigningIdentity.h"
#include "platform/CodeSigning.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

QString makeHeavyBundle(const QString &base, quint32 seed) {
    auto authority = SigningIdentity::makeAuthority(base + u"/keys"_s, u"ca"_s, u"Bench CA"_s);
    auto leaf =
        SigningIdentity::makeLeaf(base + u"/keys"_s, u"leaf"_s, u"Bench"_s, BuildConfig::teamId(), authority);
    QString bundle = base + u"/build/Heavy.app"_s;
    QDir().mkpath(bundle + u"/Contents/Resources"_s);
    QFile plist(bundle + u"/Contents/Info.plist"_s);
    plist.open(QIODevice::WriteOnly);
    plist.write(
        "<?xml version=\"1.0\"?><plist "
        "version=\"1.0\"><dict><key>CFBundleShortVersionString</key><string>1.0</string></dict></plist>");
    // Closed by hand because the object lives until the function returns, and buffered text must
    // be on disk before signing.
    plist.close();
    QRandomGenerator generator(seed);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < 200; ++i) {
        // Fills 1,048,576 bytes as 262,144 words. The generator runs on between files, so the
        // parts differ, yet the same seed repeats them all.
        generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        QFile file(bundle + u"/Contents/Resources/part%1.bin"_s.arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(chunk);
    }
    CodeSigning::sign(bundle, leaf.certificate, leaf.key);
    return authority.certificate;
}
