#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Bundle signatures. A bundle carries Contents/_CodeSignature/CodeResources (an XML property list
// whose "files2" seals every file and symlink below Contents/, nested bundles by the digest of
// their own CodeResources) and Contents/_CodeSignature/CodeSignature (a detached DER CMS
// signature over CodeResources with the signer's certificate and intermediates).
//
// Results are status codes in the style of the platform they come from.
namespace CodeSigning {

enum Status : int {
    valid = 0,
    notSigned = -67062,
    signatureInvalid = -67061,
    resourceAltered = -67054,
    requirementFailed = -67050,
    requirementInvalid = -67052,
    notABundle = -67068,
};

enum Flags : unsigned {
    checkAllArchitectures = 1,
    checkNestedCode = 8,
    strictValidation = 16,
};

struct StaticCode {
    QString path;
};

struct Requirement {
    bool anchor = false;             // the signer's chain must end in a trust anchor
    std::optional<QString> leafUnit; // the leaf certificate's subject OU
};

// Opens a bundle as static code; fails only when it is not a readable bundle folder.
std::optional<StaticCode> openStaticCode(const QString &bundlePath);
// Compiles "anchor apple generic", "anchor trusted" and `certificate leaf[subject.OU] = "X"`
// clauses joined by "and"; nothing for any other text.
std::optional<Requirement> compileRequirement(const QString &text);
// Checks the signature, the seal and (when given) the requirement against the trust anchors in
// the PEM file.
int checkValidity(const StaticCode &code, unsigned flags, const std::optional<Requirement> &requirement,
                  const QString &anchorsPemFile);

// Signs a bundle (nested bundles first) with a PEM certificate, key and optional chain.
// Returns an error text, or nothing on success.
std::optional<QString> sign(const QString &bundlePath, const QString &certificatePem, const QString &keyPem,
                            const QString &chainPem = QString());

// The CodeResources document for a bundle as it is on disk now; empty when the bundle cannot be
// walked completely.
QByteArray codeResources(const QString &bundlePath);
// How many paths a CodeResources document seals; nothing when it is damaged.
std::optional<qsizetype> sealedPathCount(const QByteArray &document);

} // namespace CodeSigning
