/*
 * Writes just enough of an app bundle for tests: makeBundle collects the values set in a
 * BundleSpec, has propertyList encode them as Info.plist and adds a receipt file and a program on
 * request. An unset optional leaves its key out, so incomplete bundles can be made too.
 */
#include "support/BundleFactory.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <plist/plist.h>

using namespace Qt::StringLiterals;

QString uniqueBundleID(const QString &name) {
    return u"de.quenlor."_s + name + u'.' + QString::number(QCoreApplication::applicationPid());
}

QByteArray propertyList(const QList<std::pair<QString, QString>> &values, bool binary) {
    plist_t dict = plist_new_dict();
    // The dictionary takes over each new string node, so plist_free(dict) below releases them as
    // well.
    for (const auto &[key, value] : values)
        plist_dict_set_item(dict, key.toUtf8().constData(), plist_new_string(value.toUtf8().constData()));
    char *data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    // Copies the C buffer, which can then be released before returning.
    QByteArray bytes(data, length);
    free(data);
    plist_free(dict);
    return bytes;
}

QString makeBundle(const QString &folder, const QString &name, const BundleSpec &details) {
    QString bundle = folder + u'/' + name + u".app"_s;
    QList<std::pair<QString, QString>> values;
    if (details.version)
        values.append({u"CFBundleShortVersionString"_s, *details.version});
    if (details.build)
        values.append({u"CFBundleVersion"_s, *details.build});
    if (details.bundleID)
        values.append({u"CFBundleIdentifier"_s, *details.bundleID});
    if (!details.executable.isEmpty())
        values.append({u"CFBundleExecutable"_s, details.executable});
    // wrapped moves only Info.plist; a receipt or program still goes under Contents.
    QString plist = bundle + (details.wrapped ? u"/WrappedBundle/Info.plist"_s : u"/Contents/Info.plist"_s);
    writeFile(plist, propertyList(values, details.binary));
    if (details.receipt)
        writeFile(bundle + u"/Contents/_MASReceipt/receipt"_s, "receipt");
    if (!details.executable.isEmpty()) {
        QString program = bundle + u"/Contents/MacOS/"_s + details.executable;
        // A real program, so that the running process's executable lies inside the bundle.
        writeFile(program, QByteArray());
        // QFile::copy does not overwrite, so the empty file just written has to go first.
        QFile::remove(program);
        QFile::copy(u"/bin/sleep"_s, program);
    }
    return bundle;
}
