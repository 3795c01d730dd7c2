// quenlor-codesign: signs and verifies app bundles, and makes signing identities for tests and
// the demo catalogue.
#include "BuildConfig.h"
#include "SigningIdentity.h"
#include "platform/CodeSigning.h"
#include "platform/Errors.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {
QTextStream out(stdout), err(stderr);

// Exit code 2 marks a wrong call, while an operation that ran and failed ends with 1.
int usage() {
    err << u"Aufruf:\n"
           u"  quenlor-codesign sign --cert C.pem --key K.pem [--chain CHAIN.pem] BUNDLE\n"
           u"  quenlor-codesign verify [--team ID] [--anchor A.pem] BUNDLE\n"
           u"  quenlor-codesign make-authority FOLDER STEM NAME\n"
           u"  quenlor-codesign make-leaf FOLDER STEM NAME TEAM AUTHORITY.pem AUTHORITY.key\n"_s;
    return 2;
}

// Splits "--name value" options from the positional arguments.
bool parse(QStringList arguments, QMap<QString, QString> &options, QStringList &positional) {
    // Options and positional arguments may be mixed: "--team ABC Demo.app" gives team = ABC and
    // the positional list [Demo.app]. A repeated option keeps its last value.
    while (!arguments.isEmpty()) {
        QString argument = arguments.takeFirst();
        if (argument.startsWith(u"--"_s)) {
            // An option needs a value, so one at the very end makes the call invalid and main
            // prints the usage.
            if (arguments.isEmpty())
                return false;
            // The key is stored without its two dashes, which is how main looks it up.
            options.insert(argument.mid(2), arguments.takeFirst());
        } else {
            positional.append(argument);
        }
    }
    return true;
}

// Takes a plain int because a check can yield codes beyond those named here. They share the
// default text, so main prints the number as well.
QString describe(int status) {
    switch (status) {
    case CodeSigning::valid:
        return u"gültig signiert"_s;
    case CodeSigning::notSigned:
        return u"nicht signiert"_s;
    case CodeSigning::signatureInvalid:
        return u"Signatur ungültig"_s;
    case CodeSigning::resourceAltered:
        return u"Inhalt verändert, fehlt oder ist nicht versiegelt"_s;
    case CodeSigning::requirementFailed:
        return u"Anforderung nicht erfüllt"_s;
    default:
        return u"nicht prüfbar"_s;
    }
}
} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty())
        return usage();
    // The command must be the first word. Options placed before it would be taken for the command
    // itself.
    QString command = arguments.takeFirst();
    QMap<QString, QString> options;
    QStringList positional;
    if (!parse(arguments, options, positional))
        return usage();
    try {
        if (command == u"sign"_s && positional.size() == 1 && options.contains(u"cert"_s) &&
            options.contains(u"key"_s)) {
            // The result is empty on success and holds the message otherwise. The chain is
            // optional: without it, the lookup yields an empty string.
            if (auto problem = CodeSigning::sign(positional[0], options[u"cert"_s], options[u"key"_s],
                                                 options[u"chain"_s])) {
                err << *problem << u'\n';
                return 1;
            }
            return 0;
        }
        if (command == u"verify"_s && positional.size() == 1) {
            auto code = CodeSigning::openStaticCode(positional[0]);
            if (!code) {
                err << u"Die Signatur der App konnte nicht gelesen werden.\n"_s;
                return 1;
            }
            // Stays empty without --team, and the check then runs with no requirement on the
            // signer.
            std::optional<CodeSigning::Requirement> requirement;
            if (options.contains(u"team"_s)) {
                // For --team ABC the condition ends in subject.OU = "ABC", so the leaf certificate
                // must carry that team as its organisational unit.
                requirement = CodeSigning::compileRequirement(
                    u"anchor apple generic and certificate leaf[subject.OU] = \""_s + options[u"team"_s] +
                    u'"');
                if (!requirement) {
                    err << u"Signaturprüfung nicht möglich.\n"_s;
                    return 1;
                }
            }
            // An --anchor file takes the place of the trust anchor file set in the build
            // configuration.
            int status = CodeSigning::checkValidity(
                *code, 25, requirement, options.value(u"anchor"_s, BuildConfig::trustAnchorFile()));
            (status == 0 ? out : err)
                << positional[0] << u": "_s << describe(status) << u" (Code "_s << status << u")\n"_s;
            return status == 0 ? 0 : 1;
        }
        if (command == u"make-authority"_s && positional.size() == 3) {
            SigningIdentity::makeAuthority(positional[0], positional[1], positional[2]);
            return 0;
        }
        if (command == u"make-leaf"_s && positional.size() == 6) {
            // The last two arguments form the authority's pair, certificate first and key second.
            SigningIdentity::makeLeaf(positional[0], positional[1], positional[2], positional[3],
                                      {positional[4], positional[5]});
            return 0;
        }
    } catch (const std::exception &error) {
        err << userFacingDescription(error) << u'\n';
        return 1;
    }
    // Reached by an unknown command, a wrong number of positional arguments, or sign without its
    // certificate or key.
    return usage();
}
