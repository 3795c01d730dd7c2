#pragma once

#include <QCoreApplication>
#include <QString>
#include <optional>

// "de.quenlor.<name>.<pid>".
QString uniqueBundleID(const QString &name);

// Makes app bundles on disk for tests.
struct BundleSpec {
    std::optional<QString> version = QStringLiteral("1.0");
    std::optional<QString> build = QStringLiteral("1");
    // Unique per test process: running apps are matched by identifier across the whole machine,
    // so suites running side by side must not share one.
    std::optional<QString> bundleID = uniqueBundleID(QStringLiteral("test"));
    bool wrapped = false; // an iPhone/iPad app in a wrapper bundle
    bool receipt = false; // carries an App Store receipt
    bool binary = false;  // binary property list instead of XML
    QString executable;   // name of Contents/MacOS/<executable>, none when empty
};

// Creates folder/name.app with the given Info.plist values and returns the bundle's path.
QString makeBundle(const QString &folder, const QString &name, const BundleSpec &details = {});
// An XML or binary property list with the given text values.
QByteArray propertyList(const QList<std::pair<QString, QString>> &values, bool binary = false);
