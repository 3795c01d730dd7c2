/*
 * Checks a downloaded archive, unpacks it, finds the app bundle inside and verifies its signature.
 * Hashing and unpacking go through inBackground, while findApp and verifySignature work on the
 * calling thread. A failed check throws, so a caller that awaits the steps in order goes on only
 * with what passed.
 */
#include "install/Installer.h"

#include "platform/Background.h"
#include "platform/CodeSigning.h"
#include "platform/Errors.h"
#include "platform/NetworkErrors.h"
#include "platform/Sha256.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace Installer {

QString sha256Hex(const QString &path) {
    return Sha256::hex(Sha256::ofFile(path));
}

QCoro::Task<> verifyChecksum(QUrl archive, QString expectedDigest) {
    QString path = archive.toLocalFile(), actual;
    co_await inBackground([&] { actual = sha256Hex(path); });
    checkDigest(actual, expectedDigest);
}

void checkDigest(const QString &actualHex, const QString &expectedDigest) {
    // Only the expected digest is lowered: an expected AB12 matches an actual ab12, while an
    // upper-case actual digest fails.
    if (actualHex != expectedDigest.toLower())
        throw ToolboxError(u"Prüfsumme stimmt nicht überein. Der Download wurde verworfen."_s);
}

QCoro::Task<> unzip(QUrl archive, QUrl destination, std::shared_ptr<const std::atomic<bool>> cancelled) {
    QString from = archive.toLocalFile(), into = destination.toLocalFile();
    // The coroutine holds the shared flag while it waits, so the raw pointer stays valid for the
    // background work; without a flag it is null.
    co_await inBackground([&] { unzipNow(from, into, cancelled.get()); });
}

QUrl findApp(const QUrl &folder) {
    QDir directory(folder.toLocalFile());
    if (!directory.exists())
        throw PlatformError(describeFileError(directory.path(), ENOENT));
    // System also lists broken links, so that one named like an app is refused below instead of
    // skipped. Sorting by name fixes which bundle comes first.
    const auto entries = directory.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        // A bare .app has 4 characters and no name, so it is passed over.
        if (!entry.endsWith(u".app"_s) || entry.size() <= 4)
            continue;
        // The bundle and its Contents must be folders themselves, not links to somewhere else.
        QString bundle = directory.filePath(entry);
        QFileInfo top(bundle), contents(bundle + u"/Contents"_s);
        if (top.isSymLink() || !top.isDir() || contents.isSymLink())
            throw ToolboxError(
                u"Die App im Archiv ist kein gewöhnlicher Ordner. Sie wurde nicht installiert."_s);
        return QUrl::fromLocalFile(bundle);
    }
    throw ToolboxError(u"Im Archiv wurde keine App gefunden."_s);
}

void verifySignature(const QUrl &bundle, const std::optional<QString> &team, const QString &anchorsPemFile) {
    auto code = CodeSigning::openStaticCode(bundle.toLocalFile());
    if (!code)
        throw ToolboxError(u"Die Signatur der App konnte nicht gelesen werden."_s);
    std::optional<CodeSigning::Requirement> requirement;
    if (team) {
        requirement = CodeSigning::compileRequirement(
            u"anchor apple generic and certificate leaf[subject.OU] = \""_s + *team + u'"');
        // Without this throw, a team rule that does not compile would leave the requirement empty,
        // and the check below would run without the team.
        if (!requirement)
            throw ToolboxError(u"Signaturprüfung nicht möglich."_s);
    }
    unsigned flags =
        CodeSigning::checkAllArchitectures | CodeSigning::checkNestedCode | CodeSigning::strictValidation;
    int status = CodeSigning::checkValidity(*code, flags, requirement, anchorsPemFile);
    if (status != CodeSigning::valid)
        throw ToolboxError(u"Signaturprüfung fehlgeschlagen (Code "_s + QString::number(status) +
                           u"). Die App wurde nicht installiert."_s);
}

} // namespace Installer
