#pragma once

#include <QString>
#include <optional>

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
// What a leaf certificate looks like. The defaults make the certificate the toolbox expects; the
// other values are for tests of refusals.
struct LeafOptions {
    // The extended-key-usage and key-usage extensions' values; empty leaves the extension out.
    QString extendedUsage = QStringLiteral("critical,codeSigning");
    QString keyUsage = QStringLiteral("critical,digitalSignature");
    // An RSA key of this many bits; 0 makes an EC P-256 key.
    int rsaBits = 0;
    // The digest the issuer signs the certificate with ("sha256", "sha1", "md5"; an EC issuer
    // cannot sign with MD5).
    QString digest = QStringLiteral("sha256");
    // Marks the leaf as a certificate authority itself.
    bool authority = false;
};

// A code-signing leaf "CN=<name>, OU=<team>" issued by the authority (or an intermediate).
Files makeLeaf(const QString &folder, const QString &stem, const QString &name, const QString &team,
               const Files &authority, const LeafOptions &options = {});
// An intermediate authority "CN=<name>" with a 2048-bit RSA key (so that it can sign with any
// digest), issued by the authority; `extendedUsage` is its extended-key-usage value, empty for
// none. A bundle signed by its leaves must carry it (the chain of CodeSigning::sign).
Files makeIntermediate(const QString &folder, const QString &stem, const QString &name,
                       const Files &authority, const QString &extendedUsage = QString());
// Signs the bundle's seal as it is (Contents/_CodeSignature/CodeResources) again, with the given
// digest for the signature ("md5", "sha1", …): for tests of weak signatures. An error text, or
// nothing on success.
std::optional<QString> resignSeal(const QString &bundle, const Files &signer, const QString &digest,
                                  const QString &chainPem = QString());

} // namespace SigningIdentity
