/*
 * Reads a bundle's identity from its property list and decides whether it may be installed under
 * the given rules. The caller passes what read() returns to check(), which goes from the
 * identifier to the build and throws at the first rule broken. A normal return is the only sign of
 * acceptance.
 */
#include "install/BundleIdentity.h"

#include "catalog/NumericCompare.h"
#include "platform/Errors.h"
#include "platform/PropertyList.h"

using namespace Qt::StringLiterals;

namespace BundleIdentity {

namespace {
// Outside text in a notice: long enough to recognise, never a wall of text.
QString shortened(const QString &text) {
    // At most 80 UTF-16 units come out: 80 stay as they are, 81 become 79 and the ellipsis.
    return text.size() <= 80 ? text : text.left(79) + u'…';
}
} // namespace

Identity read(const QString &bundlePath) {
    auto info = PropertyList::readTextDictionary(bundlePath + u"/Contents/Info.plist"_s);
    if (!info)
        throw ToolboxError(u"Die Info.plist der App ist nicht lesbar. Die App wurde nicht installiert."_s);
    return {info->value(u"CFBundleIdentifier"_s), info->value(u"CFBundleShortVersionString"_s),
            info->value(u"CFBundleVersion"_s)};
}

bool isMakerIdentifier(const QString &bundleID, const QString &makerIdPrefix) {
    // Every string starts with an empty prefix, so without the first test an unset prefix would
    // match all apps.
    return !makerIdPrefix.isEmpty() && bundleID.startsWith(makerIdPrefix, Qt::CaseInsensitive);
}

void check(const Identity &incoming, const Rules &rules) {
    // Comes before the test for a replaced copy, so that it also covers a first installation.
    if (rules.foreignIdentity && isMakerIdentifier(incoming.bundleID, rules.makerIdPrefix))
        throw ToolboxError(u"Die App trägt die Kennung „"_s + shortened(incoming.bundleID) +
                           u"“, die nur Apps des Herstellers tragen. Die App wurde nicht installiert."_s);
    if (!rules.replaced)
        return;
    const InstalledApp &replaced = *rules.replaced;
    // A copy with no known identifier is not compared; otherwise case counts here, unlike in the
    // prefix test.
    if (replaced.bundleID && !replaced.bundleID->isEmpty() && incoming.bundleID != *replaced.bundleID)
        throw ToolboxError(u"Das Archiv enthält eine andere App (Kennung „"_s + shortened(incoming.bundleID) +
                           u"“ statt „"_s + shortened(*replaced.bundleID) +
                           u"“). Die App wurde nicht installiert."_s);
    // A rollback skips only the build rules: the identifier has been checked by now.
    if (rules.olderBuildAllowed || replaced.build.isEmpty())
        return;
    // A bundle that does not say its build cannot show that it is not older.
    if (incoming.build.isEmpty())
        throw ToolboxError(u"Das Archiv enthält eine Version ohne Build-Nummer (installiert ist Build "_s +
                           shortened(replaced.build) + u"). Die App wurde nicht installiert."_s);
    // An equal build passes, so the same version can be installed again.
    if (numericCompare(incoming.build, replaced.build) < 0)
        throw ToolboxError(u"Das Archiv enthält eine ältere Version (Build "_s + shortened(incoming.build) +
                           u" statt "_s + shortened(replaced.build) +
                           u"). Die App wurde nicht installiert."_s);
}

} // namespace BundleIdentity
