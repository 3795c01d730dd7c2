#include "install/Installer.h"

#include "platform/CodeSigning.h"
#include "platform/Errors.h"
#include "platform/NetworkErrors.h"
#include "platform/Sha256.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace Installer {

QString sha256Hex(const QString &path) {
    return Sha256::hex(Sha256::ofFile(path));
}

QCoro::Task<> verifyChecksum(QUrl archive, QString expectedDigest) {
    QString path = archive.toLocalFile();
    // The worker reports a read failure as text, so that no exception crosses the thread.
    // The future is awaited as a named value: this compiler mishandles awaited temporaries.
    QFuture<std::pair<QString, QString>> hashing = QtConcurrent::run([path]() -> std::pair<QString, QString> {
        try {
            return {sha256Hex(path), QString()};
        } catch (const std::exception &error) {
            return {QString(), userFacingDescription(error)};
        }
    });
    co_await hashing;
    const auto outcome = hashing.result();
    if (!outcome.second.isEmpty())
        throw PlatformError(outcome.second);
    if (outcome.first != expectedDigest.toLower())
        throw ToolboxError(u"Prüfsumme stimmt nicht überein. Der Download wurde verworfen."_s);
}

QCoro::Task<> unzip(QUrl archive, QUrl destination) {
    QString from = archive.toLocalFile(), into = destination.toLocalFile();
    QFuture<QString> unpacking = QtConcurrent::run([from, into]() -> QString {
        try {
            unzipNow(from, into);
            return QString();
        } catch (const std::exception &error) {
            return userFacingDescription(error);
        }
    });
    co_await unpacking;
    const QString problem = unpacking.result();
    if (!problem.isEmpty())
        throw ToolboxError(problem);
}

QUrl findApp(const QUrl &folder) {
    QDir directory(folder.toLocalFile());
    if (!directory.exists())
        throw PlatformError(describeFileError(directory.path(), ENOENT));
    const auto entries = directory.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries)
        if (entry.endsWith(u".app"_s) && entry.size() > 4)
            return QUrl::fromLocalFile(directory.filePath(entry));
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
