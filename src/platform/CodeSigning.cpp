#include "platform/CodeSigning.h"
#include "platform/PropertyList.h"

#include "platform/AtomicFile.h"
#include "platform/LinkContainment.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <plist/plist.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace CodeSigning {
namespace {

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *pointer) const { Free(pointer); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
void freeCertificates(STACK_OF(X509) * stack) {
    sk_X509_pop_free(stack, X509_free);
}
using Certificates = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

const QString signatureFolder = u"Contents/_CodeSignature"_s;

QString resourcesPath(const QString &bundle) {
    return bundle + u'/' + signatureFolder + u"/CodeResources"_s;
}
QString signaturePath(const QString &bundle) {
    return bundle + u'/' + signatureFolder + u"/CodeSignature"_s;
}

bool isNestedBundle(const fs::path &path) {
    auto extension = path.extension();
    return extension == ".app" || extension == ".framework" || extension == ".appex";
}

// The seal and the signature are read with a bound: a huge CodeResources must not take the
// memory of the machine before anything has been checked.
constexpr qint64 maxResourcesSize = 16 << 20;
constexpr qint64 maxSignatureSize = 1 << 20;

std::optional<QByteArray> readFile(const QString &path, qint64 limit = maxResourcesSize) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

// True when the path itself (not what a link there points to) is a folder.
bool isRealFolder(const QString &path) {
    struct stat info {};
    return lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Only CodeResources and CodeSignature, both plain files, may lie in the signature folder:
// notSigned when one of them is missing, resourceAltered for anything else there.
int checkSignatureFolder(const QString &bundle) {
    QString folder = bundle + u'/' + signatureFolder;
    struct stat info {};
    if (lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return notSigned;
    if (!S_ISDIR(info.st_mode))
        return resourceAltered;
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int found = 0;
    for (const QString &entry : entries) {
        if (entry != u"CodeResources"_s && entry != u"CodeSignature"_s)
            return resourceAltered;
        if (lstat(QFile::encodeName(folder + u'/' + entry).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return resourceAltered;
        ++found;
    }
    return found == 2 ? valid : notSigned;
}

// What the seal says about one path below Contents/.
struct SealEntry {
    enum class Kind { file, symlink, nested } kind = Kind::file;
    QByteArray digest; // file: its SHA-256; nested: SHA-256 of its CodeResources
    QString target;    // symlink: where it points
    bool operator==(const SealEntry &) const = default;
};
using Seal = std::map<QString, SealEntry>;

QThreadPool &hashingPool() {
    static QThreadPool pool;
    return pool;
}

// Walks Contents/ (without the signature folder), treating nested bundles as one unit. Nothing
// when any part of the walk fails (a folder that cannot be listed, an entry that cannot be looked
// at, a link or file that cannot be read): what cannot be seen cannot be checked.
std::optional<Seal> sealOnDisk(const QString &bundle) {
    Seal seal;
    fs::path contents = fs::path(QFile::encodeName(bundle).toStdString()) / "Contents";
    std::error_code error;
    fs::recursive_directory_iterator it(contents, fs::directory_options::none, error), end;
    for (;; it.increment(error)) {
        if (error)
            return std::nullopt;
        if (it == end)
            break;
        fs::path relative = it->path().lexically_relative(contents);
        QString key = QFile::decodeName(relative.generic_string().c_str());
        // A name that is not valid text would share its key with another name: refused.
        if (QFile::encodeName(key).toStdString() != relative.generic_string())
            return std::nullopt;
        if (key == u"_CodeSignature"_s) {
            it.disable_recursion_pending();
            continue;
        }
        fs::file_status status = it->symlink_status(error);
        if (error)
            return std::nullopt;
        QString full = QFile::decodeName(it->path().c_str());
        if (fs::is_symlink(status)) {
            fs::path target = fs::read_symlink(it->path(), error);
            if (error)
                return std::nullopt;
            seal[key] = {SealEntry::Kind::symlink, {}, QFile::decodeName(target.c_str())};
        } else if (fs::is_directory(status) && isNestedBundle(it->path())) {
            it.disable_recursion_pending();
            seal[key] = {
                SealEntry::Kind::nested, Sha256::ofData(readFile(resourcesPath(full)).value_or("")), {}};
        } else if (fs::is_regular_file(status)) {
            seal[key] = {SealEntry::Kind::file, {}, full};
        } else if (!fs::is_directory(status)) {
            return std::nullopt; // devices, pipes and sockets have no place in a bundle
        }
    }
    // Hash the files on all cores; the path waits in `target` until its digest replaces it. The
    // hashing has a pool of its own: this check itself runs on the shared pool, and a wait there
    // for work queued behind it would never end once every thread of that pool waits so.
    std::vector<SealEntry *> files;
    for (auto &[key, entry] : seal)
        if (entry.kind == SealEntry::Kind::file)
            files.push_back(&entry);
    std::atomic<bool> unreadable = false;
    QtConcurrent::blockingMap(&hashingPool(), files, [&unreadable](SealEntry *entry) {
        try {
            entry->digest = Sha256::ofFile(entry->target);
        } catch (const std::exception &) {
            unreadable = true;
        }
        entry->target.clear();
    });
    if (unreadable)
        return std::nullopt;
    return seal;
}

std::optional<QByteArray> dataOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DATA)
        return std::nullopt;
    char *bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    QByteArray data(bytes, qsizetype(length));
    free(bytes);
    return data;
}

std::optional<Seal> sealFromResources(const QByteArray &document) {
    plist_t raw = nullptr;
    plist_from_xml(document.constData(), uint32_t(document.size()), &raw);
    Plist root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    plist_t files = plist_dict_get_item(root.get(), "files2");
    if (!files || plist_get_node_type(files) != PLIST_DICT)
        return std::nullopt;
    Seal seal;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(files, &iterator);
    bool damaged = false;
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(files, iterator, &key, &value);
        if (!key)
            break;
        QString path = QString::fromUtf8(key);
        free(key);
        if (!value || plist_get_node_type(value) != PLIST_DICT) {
            damaged = true;
            continue;
        }
        if (auto hash = dataOf(plist_dict_get_item(value, "hash2")))
            seal[path] = {SealEntry::Kind::file, *hash, {}};
        else if (auto target = PropertyList::stringOf(plist_dict_get_item(value, "symlink")))
            seal[path] = {SealEntry::Kind::symlink, {}, *target};
        else if (auto nested = dataOf(plist_dict_get_item(value, "nested")))
            seal[path] = {SealEntry::Kind::nested, *nested, {}};
        else
            damaged = true;
    }
    free(iterator);
    if (damaged)
        return std::nullopt;
    return seal;
}

// True when a symlink's target, taken relative to the link's folder, stays inside the bundle.
bool staysInside(const QString &linkKey, const QString &target) {
    if (target.startsWith(u'/'))
        return false;
    // Contents/ is one level below the bundle root, which is the outermost allowed folder.
    QStringList parts = QString(u"Contents/"_s + linkKey).split(u'/');
    parts.removeLast();
    for (const auto &part : target.split(u'/')) {
        if (part.isEmpty() || part == u"."_s)
            continue;
        if (part == u".."_s) {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
        } else {
            parts.append(part);
        }
    }
    return true;
}

Certificates loadCertificates(const QString &pemFile) {
    Certificates certificates(sk_X509_new_null());
    QByteArray path = QFile::encodeName(pemFile);
    Bio bio(BIO_new_file(path.constData(), "r"));
    if (!bio)
        return certificates;
    while (X509 *certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr))
        sk_X509_push(certificates.get(), certificate);
    ERR_clear_error();
    return certificates;
}

std::optional<QString> organizationalUnit(X509 *certificate) {
    X509_NAME *subject = X509_get_subject_name(certificate);
    int index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
    if (index < 0)
        return std::nullopt;
    ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    unsigned char *utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return std::nullopt;
    QString unit = QString::fromUtf8(reinterpret_cast<char *>(utf8), length);
    OPENSSL_free(utf8);
    return unit;
}

// The security level of chain checks: at least 112 bits of strength for every key (RSA of 2048
// bits, EC of 224) and every certificate's signature, so no MD5 or SHA-1 on the way to the anchor.
constexpr int chainSecurityLevel = 2;

// True when a certificate between the leaf and the anchor may issue code-signing certificates: an
// intermediate whose extended key usage is limited to other purposes may not.
bool mayIssueForCodeSigning(X509 *intermediate) {
    return !(X509_get_extension_flags(intermediate) & EXFLAG_XKUSAGE) ||
           (X509_get_extended_key_usage(intermediate) & (XKU_CODE_SIGN | XKU_ANYEKU));
}

// True when the leaf is a certificate for signing code: it is not an authority itself, its key
// usage is present and allows digital signatures, and its extended key usage is present and names
// code signing. Without either extension the library reports every usage: both must be there.
bool isCodeSigningLeaf(X509 *leaf) {
    const uint32_t extensions = X509_get_extension_flags(leaf);
    return !(extensions & EXFLAG_CA) && X509_check_ca(leaf) == 0 && (extensions & EXFLAG_KUSAGE) &&
           (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) && (extensions & EXFLAG_XKUSAGE) &&
           (X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN);
}

// Verifies the signer's chain up to one of the anchors, for code signing.
bool chainIsTrusted(X509 *signer, STACK_OF(X509) * intermediates, const QString &anchorsPemFile) {
    Certificates anchors = loadCertificates(anchorsPemFile);
    if (sk_X509_num(anchors.get()) == 0)
        return false;
    Store store(X509_STORE_new());
    for (int i = 0; i < sk_X509_num(anchors.get()); ++i)
        X509_STORE_add_cert(store.get(), sk_X509_value(anchors.get(), i));
    StoreContext context(X509_STORE_CTX_new());
    if (!X509_STORE_CTX_init(context.get(), store.get(), signer, intermediates))
        return false;
    // Code-signing certificates are not S/MIME certificates: name the purpose explicitly and
    // check the usages below.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
    X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(context.get()), chainSecurityLevel);
    bool trusted = X509_verify_cert(context.get()) == 1;
    ERR_clear_error();
    if (!trusted || !isCodeSigningLeaf(signer))
        return false;
    // The chain as verified: the leaf first, the anchor last.
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(context.get());
    for (int i = 1; i + 1 < sk_X509_num(chain); ++i)
        if (!mayIssueForCodeSigning(sk_X509_value(chain, i)))
            return false;
    return true;
}

// True when the signature's digest is one of the SHA-2 or SHA-3 family: an MD5 or SHA-1 digest
// lets another seal be made that the same signature covers.
bool hasStrongDigest(CMS_ContentInfo *cms) {
    CMS_SignerInfo *info = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
    X509_ALGOR *digest = nullptr;
    CMS_SignerInfo_get0_algs(info, nullptr, nullptr, &digest, nullptr);
    if (!digest)
        return false;
    switch (OBJ_obj2nid(digest->algorithm)) {
    case NID_sha224:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
    case NID_sha512_224:
    case NID_sha512_256:
    case NID_sha3_224:
    case NID_sha3_256:
    case NID_sha3_384:
    case NID_sha3_512:
        return true;
    default:
        return false;
    }
}

int checkSignature(const QString &bundle, const QByteArray &resources,
                   const std::optional<Requirement> &requirement, const QString &anchorsPemFile) {
    auto blob = readFile(signaturePath(bundle), maxSignatureSize);
    if (!blob)
        return notSigned;
    Bio input(BIO_new_mem_buf(blob->constData(), int(blob->size())));
    Cms cms(d2i_CMS_bio(input.get(), nullptr));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
        ERR_clear_error();
        return signatureInvalid;
    }
    Bio content(BIO_new_mem_buf(resources.constData(), int(resources.size())));
    // The signature itself first; the chain is a matter of the requirement.
    if (CMS_verify(cms.get(), nullptr, nullptr, content.get(), nullptr,
                   CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        ERR_clear_error();
        return signatureInvalid;
    }
    if (!hasStrongDigest(cms.get()))
        return signatureInvalid;
    if (!requirement)
        return valid;
    Certificates signers(CMS_get0_signers(cms.get()));
    if (!signers || sk_X509_num(signers.get()) != 1)
        return signatureInvalid;
    X509 *signer = sk_X509_value(signers.get(), 0);
    X509_up_ref(signer);
    Certificate leaf(signer);
    sk_X509_zero(signers.get());
    if (requirement->anchor) {
        STACK_OF(X509) *carried = CMS_get1_certs(cms.get());
        Certificates intermediates(carried);
        if (!chainIsTrusted(leaf.get(), intermediates.get(), anchorsPemFile))
            return requirementFailed;
    }
    if (requirement->leafUnit && organizationalUnit(leaf.get()) != requirement->leafUnit)
        return requirementFailed;
    return valid;
}

int checkSeal(const QString &bundle, const QByteArray &resources, unsigned flags) {
    auto sealed = sealFromResources(resources);
    if (!sealed)
        return signatureInvalid;
    auto walked = sealOnDisk(bundle);
    if (!walked)
        return resourceAltered;
    const Seal &present = *walked;
    // Nested code is judged by its own signature first, so an unsigned helper reads as such.
    if (flags & checkNestedCode) {
        QString contents = bundle + u"/Contents/"_s;
        for (const auto &[path, entry] : present)
            if (entry.kind == SealEntry::Kind::nested) {
                int nested = checkValidity(StaticCode{contents + path}, flags, std::nullopt, QString());
                if (nested != valid)
                    return nested;
            }
    }
    bool strict = flags & strictValidation;
    for (const auto &[path, entry] : *sealed) {
        auto found = present.find(path);
        if (found == present.end() || !(found->second == entry))
            return resourceAltered;
    }
    for (const auto &[path, entry] : present) {
        if (strict && !sealed->contains(path))
            return resourceAltered;
        if (strict && entry.kind == SealEntry::Kind::symlink &&
            (!staysInside(path, entry.target) ||
             !LinkContainment::resolvesInside(bundle + u"/Contents/"_s + path, bundle)))
            return resourceAltered;
    }
    if (strict) {
        // Nothing but Contents/ belongs at the top of the bundle.
        const auto top =
            QDir(bundle).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (top != QStringList{u"Contents"_s})
            return resourceAltered;
    }
    return valid;
}

} // namespace

std::optional<StaticCode> openStaticCode(const QString &bundlePath) {
    QFileInfo bundle(bundlePath);
    // The bundle and its Contents must be folders themselves: a link there would let the
    // signature be checked in one place and the code run from another.
    if (!isRealFolder(bundlePath) || !bundle.isReadable() || !isRealFolder(bundlePath + u"/Contents"_s))
        return std::nullopt;
    return StaticCode{bundle.absoluteFilePath()};
}

std::optional<Requirement> compileRequirement(const QString &text) {
    static const QRegularExpression unit(uR"re(^certificate leaf\[subject\.OU\] = "([^"]*)"$)re"_s);
    Requirement requirement;
    const QStringList clauses = text.trimmed().split(u" and "_s);
    for (const QString &raw : clauses) {
        QString clause = raw.trimmed();
        if (clause == u"anchor apple generic"_s || clause == u"anchor trusted"_s) {
            requirement.anchor = true;
            continue;
        }
        auto match = unit.match(clause);
        if (!match.hasMatch() || requirement.leafUnit)
            return std::nullopt;
        requirement.leafUnit = match.captured(1);
    }
    return requirement;
}

int checkValidity(const StaticCode &code, unsigned flags, const std::optional<Requirement> &requirement,
                  const QString &anchorsPemFile) {
    if (!isRealFolder(code.path) || !isRealFolder(code.path + u"/Contents"_s))
        return notABundle;
    if (int folder = checkSignatureFolder(code.path); folder != valid)
        return folder;
    auto resources = readFile(resourcesPath(code.path));
    if (!resources)
        return resourceAltered; // unreadable or larger than any real seal
    if (int signature = checkSignature(code.path, *resources, requirement, anchorsPemFile);
        signature != valid)
        return signature;
    return checkSeal(code.path, *resources, flags);
}

QByteArray codeResources(const QString &bundlePath) {
    auto walked = sealOnDisk(bundlePath);
    if (!walked)
        return QByteArray();
    Plist root(plist_new_dict());
    plist_t files = plist_new_dict();
    for (const auto &[path, entry] : *walked) {
        plist_t item = plist_new_dict();
        switch (entry.kind) {
        case SealEntry::Kind::file:
            plist_dict_set_item(item, "hash2",
                                plist_new_data(entry.digest.constData(), uint64_t(entry.digest.size())));
            break;
        case SealEntry::Kind::symlink:
            plist_dict_set_item(item, "symlink", plist_new_string(entry.target.toUtf8().constData()));
            break;
        case SealEntry::Kind::nested:
            plist_dict_set_item(item, "nested",
                                plist_new_data(entry.digest.constData(), uint64_t(entry.digest.size())));
            break;
        }
        plist_dict_set_item(files, path.toUtf8().constData(), item);
    }
    plist_dict_set_item(root.get(), "files2", files);
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    QByteArray document(xml, qsizetype(length));
    free(xml);
    return document;
}

std::optional<QString> sign(const QString &bundlePath, const QString &certificatePem, const QString &keyPem,
                            const QString &chainPem) {
    if (!openStaticCode(bundlePath))
        return u"„"_s + bundlePath + u"“ ist kein lesbares App-Bundle."_s;
    // Nested bundles are signed first, deepest first, so that the outer seal takes their digests.
    QStringList nested;
    fs::path contents = fs::path(QFile::encodeName(bundlePath).toStdString()) / "Contents";
    std::error_code error;
    for (fs::recursive_directory_iterator it(contents, error), end; !error && it != end; it.increment(error))
        if (it->is_directory() && !it->is_symlink() && isNestedBundle(it->path()))
            nested.prepend(QFile::decodeName(it->path().c_str()));
    for (const QString &inner : nested)
        if (QFileInfo(inner + u"/Contents"_s).isDir())
            if (auto problem = sign(inner, certificatePem, keyPem, chainPem))
                return problem;

    QByteArray certificatePath = QFile::encodeName(certificatePem), keyPath = QFile::encodeName(keyPem);
    Bio certificateBio(BIO_new_file(certificatePath.constData(), "r"));
    Bio keyBio(BIO_new_file(keyPath.constData(), "r"));
    Certificate certificate(
        certificateBio ? PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr) : nullptr);
    Key key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate || !key) {
        ERR_clear_error();
        return u"Zertifikat oder Schlüssel konnte nicht gelesen werden."_s;
    }
    Certificates chain = chainPem.isEmpty() ? Certificates(sk_X509_new_null()) : loadCertificates(chainPem);

    QDir().mkpath(bundlePath + u'/' + signatureFolder);
    QFile::remove(resourcesPath(bundlePath));
    QFile::remove(signaturePath(bundlePath));
    QByteArray resources = codeResources(bundlePath);
    if (resources.isEmpty())
        return u"„"_s + bundlePath + u"“ ist nicht vollständig lesbar."_s;
    Bio content(BIO_new_mem_buf(resources.constData(), int(resources.size())));
    Cms cms(CMS_sign(certificate.get(), key.get(), chain.get(), content.get(), CMS_DETACHED | CMS_BINARY));
    Bio output(BIO_new(BIO_s_mem()));
    if (!cms || i2d_CMS_bio(output.get(), cms.get()) != 1) {
        ERR_clear_error();
        return u"Die Signatur konnte nicht erstellt werden."_s;
    }
    char *bytes = nullptr;
    long length = BIO_get_mem_data(output.get(), &bytes);
    for (const auto &[path, data] : {std::pair{resourcesPath(bundlePath), resources},
                                     std::pair{signaturePath(bundlePath), QByteArray(bytes, length)}}) {
        if (AtomicFile::write(path, data))
            return u"„"_s + path + u"“ konnte nicht geschrieben werden."_s;
    }
    return std::nullopt;
}

std::optional<qsizetype> sealedPathCount(const QByteArray &document) {
    auto seal = sealFromResources(document);
    if (!seal)
        return std::nullopt;
    return qsizetype(seal->size());
}

} // namespace CodeSigning
