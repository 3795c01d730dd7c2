// The installer's heavy steps against public tools on the same files in the same run, each the
// median of three rounds: verifyChecksum of 1 GiB against `openssl dgst -sha256`; unzip of a
// 300 MB archive of 5,000 files against `bsdtar -xf` and `unzip -q`; verifySignature of that
// bundle against what the same check costs with the openssl tool: `openssl dgst -sha256` over
// every file on all cores, then `openssl cms -verify` of the signature.
#include "BenchSupport.h"
#include "SigningIdentity.h"
#include "ZipWriter.h"
#include "install/Installer.h"
#include "platform/CodeSigning.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {
QByteArray noise(qsizetype size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), size / 4);
    return data;
}

template <typename F> double medianOf(int rounds, F &&work) {
    QList<double> times;
    for (int i = 0; i < rounds; ++i)
        times.append(work());
    return Bench::median(times);
}
} // namespace

int main(int argc, char *argv[]) {
    QTemporaryDir root(QDir::tempPath() + u"/toolbox-bench-XXXXXX"_s);
    Bench::isolate(root.path());
    QCoreApplication app(argc, argv);
    const QString base = root.path();

    // 1 GiB of data, written once and read once to warm the page cache for both contenders.
    QString big = base + u"/big.bin"_s;
    {
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk = noise(64 << 20, 1);
        for (int i = 0; i < 16; ++i)
            file.write(chunk);
    }
    Installer::sha256Hex(big);
    double ours = medianOf(3, [&] { return Bench::timeIt([&] { Installer::sha256Hex(big); }).count(); });
    double openssl = medianOf(
        3, [&] { return Bench::timeCommand(u"openssl dgst -sha256 '%1' > /dev/null"_s.arg(big)).count(); });
    Bench::report(u"verifyChecksum 1 GiB"_s, 1024 / ours, u"MiB/s"_s, u"openssl dgst -sha256"_s,
                  1024 / openssl, u"ratio>=1"_s);
    QFile::remove(big);

    // A bundle of 5,000 files of 60 kB (300 MB, incompressible), zipped.
    QString bundle = base + u"/src/Big.app"_s;
    QList<ZipEntry> entries;
    for (int i = 0; i < 5000; ++i) {
        QString name = u"Big.app/Contents/Resources/d%1/f%2.bin"_s.arg(i / 100).arg(i);
        entries.append({ZipEntry::Type::file, name, noise(60000, quint32(i)), {}, 0644});
    }
    entries.append({ZipEntry::Type::file,
                    u"Big.app/Contents/Info.plist"_s,
                    "<plist version=\"1.0\"><dict/></plist>",
                    {},
                    0644});
    QString archive = base + u"/big.zip"_s;
    writeZip(archive, entries);
    entries.clear();

    auto fresh = [&](const QString &name) {
        QString folder = base + u'/' + name;
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    };
    double unzipOurs = medianOf(3, [&] {
        QString into = fresh(u"ours"_s);
        return Bench::timeIt([&] { Installer::unzipNow(archive, into); }).count();
    });
    double bsdtar = medianOf(3, [&] {
        QString into = fresh(u"bsdtar"_s);
        return Bench::timeCommand(u"bsdtar -xf '%1' -C '%2'"_s.arg(archive, into)).count();
    });
    double unzipTool = medianOf(3, [&] {
        QString into = fresh(u"unzip"_s);
        return Bench::timeCommand(u"unzip -q '%1' -d '%2'"_s.arg(archive, into)).count();
    });
    Bench::report(u"unzip 300 MB, 5000 files"_s, unzipOurs, u"s"_s, u"bsdtar -xf"_s, bsdtar, u"ratio<=1"_s);
    Bench::report(u"unzip 300 MB, 5000 files"_s, unzipOurs, u"s"_s, u"unzip -q"_s, unzipTool);

    QString unpacked = base + u"/ours/Big.app"_s;
    auto authority = SigningIdentity::makeAuthority(base + u"/keys"_s, u"ca"_s, u"Bench CA"_s);
    auto leaf =
        SigningIdentity::makeLeaf(base + u"/keys"_s, u"leaf"_s, u"Bench"_s, u"Q7LN4R2T9K"_s, authority);
    CodeSigning::sign(unpacked, leaf.certificate, leaf.key);
    double verifyOurs = medianOf(3, [&] {
        return Bench::timeIt([&] {
                   Installer::verifySignature(QUrl::fromLocalFile(unpacked), u"Q7LN4R2T9K"_s,
                                              authority.certificate);
               })
            .count();
    });
    QString contents = unpacked + u"/Contents"_s;
    double sealedOpenssl = medianOf(3, [&] {
        return Bench::timeCommand(
                   u"find '%1' -type f ! -path '*/_CodeSignature/*' -print0 | xargs -0 -n 500 -P %2 "
                   u"openssl dgst -sha256 > /dev/null && openssl cms -verify -binary -inform DER -in "
                   u"'%1/_CodeSignature/CodeSignature' -content '%1/_CodeSignature/CodeResources' "
                   u"-CAfile '%3' -purpose any -out /dev/null 2> /dev/null"_s.arg(contents)
                       .arg(QThread::idealThreadCount())
                       .arg(authority.certificate))
            .count();
    });
    Bench::report(u"verifySignature of that bundle"_s, verifyOurs, u"s"_s,
                  u"openssl dgst (all cores) + cms -verify"_s, sealedOpenssl);
    return 0;
}
