// Builds the demo catalogue that `make run` serves from a local folder: a signing authority and
// a maker certificate made on the spot, one signed bundle per app in a ZIP, and the download
// feed with the archives' real digests. Also older signed copies to start the demo with, so that
// updates can be tried.
//
//   make-demo-catalog EXAMPLES DEMO-APP OUT
#include "BuildConfig.h"
#include "SigningIdentity.h"
#include "ZipWriter.h"
#include "platform/CodeSigning.h"
#include "platform/Sha256.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {
// Installed at the start of the demo in an older version, so that they offer an update.
const QHash<QString, QString> olderCopies{{u"notizwerk"_s, u"2.9"_s}, {u"pixelwaage"_s, u"1.2.0"_s}};

// Creates missing parent folders and replaces an existing file. Failure is thrown, so main stops
// with exit code 1.
void write(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, not just a file that cannot be opened.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Takes a list of pairs, not a map, so the keys appear in the order given. Every value is written
// as a string.
QByteArray plist(const QList<std::pair<QString, QString>> &values) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto &[key, value] : values)
        xml += "  <key>" + key.toHtmlEscaped().toUtf8() + "</key><string>" + value.toHtmlEscaped().toUtf8() +
               "</string>\n";
    return xml + "</dict>\n</plist>\n";
}

// The bundle's file name, as the toolbox derives it from the archive name ("Notizwerk-3.0.zip").
QString appName(const QString &file) {
    // Without a slash, lastIndexOf gives -1 and the whole name is kept.
    QString component = file.mid(file.lastIndexOf(u'/') + 1);
    qsizetype end = component.size();
    // The earlier of the two characters ends the name: in "Notizwerk-3.0.zip" the dash is at 9 and
    // the first dot at 11, so nine characters remain. With neither present, nothing is cut.
    for (QChar stop : {u'-', u'.'})
        if (qsizetype at = component.indexOf(stop); at >= 0)
            end = std::min(end, at);
    return component.left(end);
}

QString makeSignedBundle(const QString &folder, const QString &id, const QJsonObject &app,
                         const QString &version, const QString &examples, const QString &demoApp,
                         const SigningIdentity::Files &maker) {
    QString bundle = folder + u'/' + appName(app.value(u"file"_s).toString()) + u".app"_s;
    // QFile::copy does not overwrite, so a bundle left in place would make the copy of the program
    // fail.
    QDir(bundle).removeRecursively();
    // The feed's build number belongs to its current version only. An older copy, such as
    // notizwerk 2.9, uses its version as the build, as does an entry that names no build.
    QString build =
        version == app.value(u"version"_s).toString() ? app.value(u"build"_s).toString(version) : version;
    // The executable and icon entries must match the file names used for the copies below, both of
    // which are derived from the id.
    write(bundle + u"/Contents/Info.plist"_s, plist({{u"CFBundleIdentifier"_s, u"de.quenlor.demo."_s + id},
                                                     {u"CFBundleName"_s, app.value(u"name"_s).toString()},
                                                     {u"CFBundleShortVersionString"_s, version},
                                                     {u"CFBundleVersion"_s, build},
                                                     {u"CFBundleExecutable"_s, id},
                                                     {u"CFBundleIconFile"_s, id + u".png"_s}}));
    QString icon = examples + u"/assets/img/"_s + id + u".png"_s;
    // The icon is optional, and the Resources folder is made only when there is one.
    if (QFile::exists(icon)) {
        QDir().mkpath(bundle + u"/Contents/Resources"_s);
        QFile::copy(icon, bundle + u"/Contents/Resources/"_s + id + u".png"_s);
    }
    QString program = bundle + u"/Contents/MacOS/"_s + id;
    // QFile::copy does not create folders, so this one must exist first.
    QDir().mkpath(QFileInfo(program).absolutePath());
    if (!QFile::copy(demoApp, program))
        throw std::runtime_error("cannot copy the demo program");
    // Signing comes last because the signature covers the bundle's contents. A file changed or
    // added afterwards would no longer match it.
    CodeSigning::sign(bundle, maker.certificate, maker.key);
    return bundle;
}
} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        QTextStream(stderr) << "Aufruf: make-demo-catalog BEISPIELE DEMO-PROGRAMM ZIEL\n";
        return 2;
    }
    const QString examples = arguments.at(1), demoApp = arguments.at(2), out = arguments.at(3);
    try {
        // Empties the whole output folder, so each run starts with new keys and nothing else kept
        // there survives.
        QDir(out).removeRecursively();
        // The authority must exist before the maker certificate, which is issued from it.
        auto authority =
            SigningIdentity::makeAuthority(out + u"/keys"_s, u"authority"_s, u"Quenlor Demo CA"_s);
        auto maker = SigningIdentity::makeLeaf(out + u"/keys"_s, u"maker"_s, u"Quenlor Demo"_s,
                                               BuildConfig::teamId(), authority);
        // Gives the demo its own trust anchor, matching the authority made in this run.
        QFile::copy(authority.certificate, out + u"/trust-anchors.pem"_s);

        QFile feedFile(examples + u"/data/releases.json"_s);
        if (!feedFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the example feed");
        QJsonObject feed = QJsonDocument::fromJson(feedFile.readAll()).object();
        QJsonObject apps = feed.value(u"apps"_s).toObject();
        // keys() returns a separate list, so apps can be changed inside the loop.
        for (const QString &id : apps.keys()) {
            QJsonObject entry = apps.value(id).toObject();
            QString file = entry.value(u"file"_s).toString();
            // Entries with no file or with a full address stay in the feed unchanged, and no
            // bundle is built for them.
            if (file.isEmpty() || file.contains(u"://"_s))
                continue;
            // Each app gets its own work folder because the whole folder is zipped, and the
            // archive should hold one bundle.
            QString work = out + u"/work/"_s + id;
            makeSignedBundle(work, id, entry, entry.value(u"version"_s).toString(), examples, demoApp, maker);
            QString archive = out + u"/catalog/"_s + file;
            QDir().mkpath(QFileInfo(archive).absolutePath());
            zipFolder(work, archive);
            // The digest can only be taken once the archive is complete, and it replaces any value
            // from the example feed.
            entry.insert(u"sha256"_s, Sha256::hex(Sha256::ofFile(archive)));
            // entry is a copy, so the change must be put back into apps, and apps likewise into
            // feed after the loop.
            apps.insert(id, entry);
            // Only the version argument differs here, so the feed goes on offering the newer one.
            if (olderCopies.contains(id))
                makeSignedBundle(out + u"/preinstalled"_s, id, entry, olderCopies.value(id), examples,
                                 demoApp, maker);
        }
        feed.insert(u"apps"_s, apps);
        write(out + u"/catalog/data/releases.json"_s, QJsonDocument(feed).toJson());
        QDir images(examples + u"/assets/img"_s);
        for (const QString &name : images.entryList(QDir::Files)) {
            QDir().mkpath(out + u"/catalog/assets/img"_s);
            QFile::copy(images.filePath(name), out + u"/catalog/assets/img/"_s + name);
        }
        // The archives are finished, so the unpacked bundles can go. The older copies lie in their
        // own folder and remain.
        QDir(out + u"/work"_s).removeRecursively();
    } catch (const std::exception &error) {
        QTextStream(stderr) << "make-demo-catalog: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
