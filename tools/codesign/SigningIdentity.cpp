/*
 * Makes certificates and keys with OpenSSL and signs a bundle's seal with them. makeAuthority
 * comes first; the pair of paths it returns is handed to makeLeaf or makeIntermediate, which read
 * the issuer back from disk. All three start from makeCertificate, then set the issuer name, add
 * the extensions, sign last and store the result through save. Errors on this path are thrown by
 * fail, while resignSeal reports trouble with the seal or the signature as text.
 */
#include "SigningIdentity.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <memory>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

using namespace Qt::StringLiterals;

namespace SigningIdentity {
namespace {
// Lets a unique_ptr release the OpenSSL object with its own function, also when fail throws
// halfway through.
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Never returns. Callers rely on that and use the checked pointer right after the call.
void fail(const QString &what) {
    throw PlatformError(u"Signaturidentität: "_s + what);
}

// The value uses OpenSSL's configuration syntax, where a leading "critical," marks the extension
// as critical. The context supplies the rest: "hash" is computed from the certificate's public
// key, and "keyid:always" copies the identifier of the issuer, which must therefore have one.
void addExtension(X509 *certificate, X509 *issuer, int nid, const char *value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        fail(u"Erweiterung"_s);
    // Adds a copy at the end of the list, so the original still has to be freed here.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Returns a certificate without issuer name, extensions or signature. The callers add these in
// that order, as the signature covers everything before it.
Certificate makeCertificate(EVP_PKEY *key, const QString &name, const QString &unit) {
    Certificate certificate(X509_new());
    // Versions count from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit, so 0xFF becomes 0x7F. The serial number then fits into 16 bytes without
    // a leading zero byte in its encoding.
    serial[0] &= 0x7F;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Valid from an hour ago, so a clock that runs slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    // Five years of 365 days, which is 1,825 days; leap days are not counted.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * 365 * 5);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME *subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(name.toUtf8().constData()), -1, -1, 0);
    // An empty unit leaves OU out, as for authorities and intermediates. OpenSSL copies the text,
    // so the temporary byte array need only last for the call.
    if (!unit.isEmpty())
        X509_NAME_add_entry_by_txt(subject, "OU", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(unit.toUtf8().constData()), -1, -1,
                                   0);
    return certificate;
}

// The writer must return 1 on success, as OpenSSL's PEM functions do. The ending ".key" decides
// about the owner-only permissions, so save has to keep that name.
void write(const QString &path, const std::function<int(BIO *)> &writer) {
    QByteArray encoded = QFile::encodeName(path);
    BIO *bio = BIO_new_file(encoded.constData(), "w");
    if (!bio || writer(bio) != 1)
        fail(u"„"_s + path + u"“ konnte nicht geschrieben werden."_s);
    BIO_free(bio);
    if (path.endsWith(u".key"_s))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Creates missing folders, and replaces files of the same stem.
Files save(const QString &folder, const QString &stem, X509 *certificate, EVP_PKEY *key) {
    QDir().mkpath(folder);
    Files files{folder + u'/' + stem + u".pem"_s, folder + u'/' + stem + u".key"_s};
    write(files.certificate, [&](BIO *bio) { return PEM_write_bio_X509(bio, certificate); });
    write(files.key, [&](BIO *bio) {
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
}

// The reader returns a raw pointer that the value takes over; null means the content could not be
// parsed. The BIO is freed before that check, so throwing does not leak it.
template <typename T, typename Read> T load(const QString &path, Read read) {
    QByteArray encoded = QFile::encodeName(path);
    BIO *bio = BIO_new_file(encoded.constData(), "r");
    if (!bio)
        fail(u"„"_s + path + u"“ konnte nicht gelesen werden."_s);
    T value(read(bio));
    BIO_free(bio);
    if (!value)
        fail(u"„"_s + path + u"“ ist beschädigt."_s);
    return value;
}

Certificate loadCertificate(const QString &path) {
    return load<Certificate>(path,
                             [](BIO *bio) { return PEM_read_bio_X509(bio, nullptr, nullptr, nullptr); });
}
Key loadKey(const QString &path) {
    return load<Key>(path, [](BIO *bio) { return PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr); });
}
} // namespace

Files makeAuthority(const QString &folder, const QString &stem, const QString &name) {
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        fail(u"Schlüssel"_s);
    Certificate certificate = makeCertificate(key.get(), name, QString());
    // Issuer and subject are the same, and the certificate's own key signs it below: that makes it
    // self-signed.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
    addExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Certificates issued later refer to this identifier, so their "keyid:always" would fail
    // without it.
    addExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        fail(u"Signatur"_s);
    return save(folder, stem, certificate.get(), key.get());
}

Files makeLeaf(const QString &folder, const QString &stem, const QString &name, const QString &team,
               const Files &authority, const LeafOptions &options) {
    Certificate issuer = loadCertificate(authority.certificate);
    Key issuerKey = loadKey(authority.key);
    Key key(options.rsaBits > 0 ? EVP_RSA_gen(unsigned(options.rsaBits)) : EVP_EC_gen("P-256"));
    if (!key)
        fail(u"Schlüssel"_s);
    Certificate certificate = makeCertificate(key.get(), name, team);
    // Must equal the issuer's subject, since a chain is followed by these names.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer.get()));
    addExtension(certificate.get(), issuer.get(), NID_basic_constraints,
                 options.authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    if (!options.keyUsage.isEmpty())
        addExtension(certificate.get(), issuer.get(), NID_key_usage, options.keyUsage.toLatin1().constData());
    if (!options.extendedUsage.isEmpty())
        addExtension(certificate.get(), issuer.get(), NID_ext_key_usage,
                     options.extendedUsage.toLatin1().constData());
    addExtension(certificate.get(), issuer.get(), NID_authority_key_identifier, "keyid:always");
    // An unknown digest name gives null and ends in the same error as a failed signature. The
    // issuer's key signs, not the new one.
    const EVP_MD *digest = EVP_get_digestbyname(options.digest.toLatin1().constData());
    if (!digest || !X509_sign(certificate.get(), issuerKey.get(), digest))
        fail(u"Signatur"_s);
    return save(folder, stem, certificate.get(), key.get());
}

Files makeIntermediate(const QString &folder, const QString &stem, const QString &name,
                       const Files &authority, const QString &extendedUsage) {
    Certificate issuer = loadCertificate(authority.certificate);
    Key issuerKey = loadKey(authority.key);
    Key key(EVP_RSA_gen(2048));
    if (!key)
        fail(u"Schlüssel"_s);
    Certificate certificate = makeCertificate(key.get(), name, QString());
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer.get()));
    // "pathlen:0" lets this authority issue leaves but no further authority below it.
    addExtension(certificate.get(), issuer.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(certificate.get(), issuer.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!extendedUsage.isEmpty())
        addExtension(certificate.get(), issuer.get(), NID_ext_key_usage,
                     extendedUsage.toLatin1().constData());
    // Here the certificate is its own context, since the hash must come from its own key and not
    // from the issuer's.
    addExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
    addExtension(certificate.get(), issuer.get(), NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(certificate.get(), issuerKey.get(), EVP_sha256()))
        fail(u"Signatur"_s);
    return save(folder, stem, certificate.get(), key.get());
}

// Replaces the signature only; the seal's bytes are read and signed as they are. Unreadable
// certificate or key files still throw from load.
std::optional<QString> resignSeal(const QString &bundle, const Files &signer, const QString &digest,
                                  const QString &chainPem) {
    const QString folder = bundle + u"/Contents/_CodeSignature"_s;
    QFile seal(folder + u"/CodeResources"_s);
    if (!seal.open(QIODevice::ReadOnly))
        return u"Das Siegel fehlt."_s;
    QByteArray resources = seal.readAll();
    Certificate certificate = loadCertificate(signer.certificate);
    Key key = loadKey(signer.key);
    const EVP_MD *md = EVP_get_digestbyname(digest.toLatin1().constData());
    std::unique_ptr<STACK_OF(X509),
                    decltype([](STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); })>
        chain(sk_X509_new_null());
    // The stack frees its certificates itself, so ownership is released to it.
    if (!chainPem.isEmpty())
        sk_X509_push(chain.get(), loadCertificate(chainPem).release());
    BIO *content = BIO_new_mem_buf(resources.constData(), int(resources.size()));
    // CMS_PARTIAL leaves the structure open so that a signer with the chosen digest can be added
    // before CMS_final. Detached keeps the seal out of the signature, and binary prevents any
    // change of line endings.
    CMS_ContentInfo *cms =
        CMS_sign(nullptr, nullptr, chain.get(), nullptr, CMS_PARTIAL | CMS_DETACHED | CMS_BINARY);
    bool signedIt = cms && md && CMS_add1_signer(cms, certificate.get(), key.get(), md, CMS_BINARY) &&
                    CMS_final(cms, content, nullptr, CMS_DETACHED | CMS_BINARY) == 1;
    BIO *output = BIO_new(BIO_s_mem());
    signedIt = signedIt && i2d_CMS_bio(output, cms) == 1;
    char *bytes = nullptr;
    long length = signedIt ? BIO_get_mem_data(output, &bytes) : 0;
    // Copies the bytes while the BIO that owns them still exists. After a failure the length is 0
    // and the array is empty.
    QByteArray blob(bytes, length);
    BIO_free(output);
    BIO_free(content);
    CMS_ContentInfo_free(cms);
    if (!signedIt) {
        // Keeps the errors of this attempt from turning up in a later OpenSSL call.
        ERR_clear_error();
        return u"Die Signatur konnte nicht erstellt werden."_s;
    }
    // The old signature is replaced only on commit, so a failed write leaves it in place.
    QSaveFile file(folder + u"/CodeSignature"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(blob) != blob.size() || !file.commit())
        return u"Die Signatur konnte nicht geschrieben werden."_s;
    return std::nullopt;
}

} // namespace SigningIdentity
