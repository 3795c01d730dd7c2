#pragma once

#include <QString>

// Generates signing identities: a certificate authority, and code-signing certificates it
// issues. Keys are made on the spot and written next to the certificates; they are never part of
// the repository.
namespace SigningIdentity {

struct Files {
    QString certificate; // PEM
    QString key;         // PEM, unencrypted
};

// A self-signed authority "CN=<name>" written as <folder>/<stem>.pem and <stem>.key.
Files makeAuthority(const QString &folder, const QString &stem, const QString &name);
// A code-signing leaf "CN=<name>, OU=<team>" issued by the authority. `extendedUsage` is the
// extended-key-usage extension's value; empty leaves the extension out (for tests of refusals).
Files makeLeaf(const QString &folder, const QString &stem, const QString &name, const QString &team,
               const Files &authority, const QString &extendedUsage = QStringLiteral("critical,codeSigning"));

} // namespace SigningIdentity
