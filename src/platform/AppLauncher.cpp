/*
 * Turns an installed app bundle into the text of a desktop entry. AppLauncher::fromBundle reads
 * Info.plist and stops at the first check that fails, so a launcher it returns has an identifier,
 * a program and a name, while its icon and window class may be empty. Files that the plist names
 * are accepted only when they still lie in the bundle after links are resolved. fileStem and
 * entryText then work from the filled fields alone and do not read the bundle again.
 */
#include "platform/AppLauncher.h"

#include "BuildConfig.h"
#include "platform/DesktopEntryText.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
// Real path of a file that must lie inside the bundle; nothing when it lies elsewhere (a link
// pointing out of the bundle) or does not exist.
std::optional<QString> insideBundle(const QString &bundle, const QString &path) {
    QString root = QFileInfo(bundle).canonicalFilePath();
    QString real = QFileInfo(path).canonicalFilePath();
    // The added slash makes the match end at a folder boundary: for the root "/a/X.app", the path
    // "/a/X.app2/f" is refused. An empty canonical path means that the file or the bundle does not
    // exist.
    if (root.isEmpty() || real.isEmpty() || !real.startsWith(root + u'/'))
        return std::nullopt;
    return real;
}

// A plain file name: no folder part, not hidden, no line break.
bool isPlainFileName(const QString &name) {
    // Refusing a leading dot also refuses "..", so a name from the plist cannot climb out of the
    // folder it is appended to.
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.') &&
           DesktopEntryText::isSingleLine(name);
}

// Takes the first match, trying the name as written before adding a suffix: "App.icns" is found at
// once, "App" may end at App.png, App.svg or App.icns. An empty name gives an empty path, which
// callers read as no icon.
QString iconFileOf(const QString &bundle, const QString &name) {
    if (!isPlainFileName(name))
        return {};
    QString base = bundle + u"/Contents/Resources/"_s + name;
    for (const QString &suffix : {u""_s, u".png"_s, u".svg"_s, u".icns"_s}) {
        QString candidate = base + suffix;
        if (QFileInfo(candidate).isFile() && insideBundle(bundle, candidate))
            return candidate;
    }
    return {};
}

// The path of the named program when it is an executable file that lies inside the bundle once
// every link is resolved.
std::optional<QString> programOf(const QString &bundle, const QString &name) {
    if (!isPlainFileName(name))
        return std::nullopt;
    QString path = bundle + u"/Contents/MacOS/"_s + name;
    QFileInfo file(path);
    if (!file.isFile() || !file.isExecutable() || !insideBundle(bundle, path))
        return std::nullopt;
    // The path inside Contents/MacOS is returned, not the link target that insideBundle resolved.
    return path;
}

// One line of text, trimmed and cut to a length a menu can show.
QString oneLine(QString text) {
    // Rejected characters become spaces first, so that simplified() can merge them with their
    // neighbours: "A", two line breaks and "B" end as "A B".
    for (QChar &c : text)
        if (!DesktopEntryText::isSingleLine(QString(c)))
            c = u' ';
    return text.simplified().left(200);
}
} // namespace

QString desktopFileId(const QString &reverseDnsName) {
    QStringList parts = reverseDnsName.split(u'.');
    for (QString &part : parts) {
        // Names stay distinct only because isPlainBundleId refuses a part with a leading hyphen:
        // "-7" and "7" would both become "_7".
        part.replace(u'-', u'_');
        if (!part.isEmpty() && part.front().isDigit())
            part.prepend(u'_');
    }
    return parts.join(u'.');
}

bool isPlainBundleId(const QString &id) {
    static const QRegularExpression rule(u"^[A-Za-z0-9][A-Za-z0-9-]*(\\.[A-Za-z0-9][A-Za-z0-9-]*)+$"_s);
    // The limit applies to the identifier as given. desktopFileId can lengthen it by one character
    // per part that starts with a digit, so fromBundle measures the finished file name again.
    return id.size() <= 200 && rule.match(id).hasMatch();
}

QString menuCategories(const QString &appCategory) {
    static const QList<std::pair<QString, QString>> table{
        {u"business"_s, u"Office;"_s},
        {u"developer-tools"_s, u"Development;"_s},
        {u"education"_s, u"Education;"_s},
        {u"entertainment"_s, u"AudioVideo;"_s},
        {u"finance"_s, u"Office;Finance;"_s},
        {u"graphics-design"_s, u"Graphics;"_s},
        {u"healthcare-fitness"_s, u"Utility;"_s},
        {u"lifestyle"_s, u"Utility;"_s},
        {u"medical"_s, u"Science;MedicalSoftware;"_s},
        {u"music"_s, u"AudioVideo;Audio;"_s},
        {u"news"_s, u"Network;News;"_s},
        {u"photography"_s, u"Graphics;Photography;"_s},
        {u"productivity"_s, u"Office;"_s},
        {u"reference"_s, u"Education;"_s},
        {u"social-networking"_s, u"Network;Chat;"_s},
        {u"sports"_s, u"Utility;"_s},
        {u"travel"_s, u"Utility;"_s},
        {u"utilities"_s, u"Utility;"_s},
        {u"video"_s, u"AudioVideo;Video;"_s},
        {u"weather"_s, u"Utility;"_s},
    };
    const QString prefix = u"public.app-category."_s;
    // The table has no row for games, so this test covers the general category and its genres,
    // such as "public.app-category.puzzle-games".
    if (appCategory.startsWith(prefix + u"games"_s) || appCategory.endsWith(u"-games"_s))
        return u"Game;"_s;
    for (const auto &[key, categories] : table)
        if (appCategory == prefix + key)
            return categories;
    return u"Utility;"_s;
}

std::optional<AppLauncher> AppLauncher::fromBundle(const QString &bundlePath) {
    if (!DesktopEntryText::isSingleLine(bundlePath))
        return std::nullopt;
    auto info = PropertyList::readTextDictionary(bundlePath + u"/Contents/Info.plist"_s);
    if (!info)
        return std::nullopt;
    AppLauncher launcher;
    launcher.bundleId = info->value(u"CFBundleIdentifier"_s);
    if (!isPlainBundleId(launcher.bundleId))
        return std::nullopt;
    QString executableName = info->value(u"CFBundleExecutable"_s);
    // The program's path is built again below, so both places must use the same folder.
    if (!programOf(bundlePath, executableName))
        return std::nullopt;
    launcher.executable = bundlePath + u"/Contents/MacOS/"_s + executableName;
    launcher.bundlePath = bundlePath;
    // The display name wins, then the bundle name, then the folder name without its last suffix
    // ("Foo 1.2.app" gives "Foo 1.2"). oneLine trims, so a name of spaces alone counts as empty
    // and falls through to the next.
    launcher.name = oneLine(info->value(u"CFBundleDisplayName"_s));
    if (launcher.name.isEmpty())
        launcher.name = oneLine(info->value(u"CFBundleName"_s));
    if (launcher.name.isEmpty())
        launcher.name = oneLine(QFileInfo(bundlePath).completeBaseName());
    if (launcher.name.isEmpty())
        return std::nullopt;
    launcher.categories = menuCategories(info->value(u"LSApplicationCategoryType"_s));
    // A window's class is its program's name unless the program says otherwise.
    static const QRegularExpression token(u"^[A-Za-z0-9._-]+$"_s);
    // entryText writes this value unescaped, which the narrow character set permits. A program
    // called "My App" leaves the field empty, and the entry then has no StartupWMClass line.
    if (token.match(executableName).hasMatch())
        launcher.startupWMClass = executableName;
    // Trimming removes the leading space when the short version is empty; with both values empty
    // the text is "()".
    launcher.version = oneLine(info->value(u"CFBundleShortVersionString"_s) + u" ("_s +
                               info->value(u"CFBundleVersion"_s) + u")"_s);
    launcher.iconFile = iconFileOf(bundlePath, info->value(u"CFBundleIconFile"_s));
    // A file name and a D-Bus name have room for 255 characters.
    if (launcher.fileStem().size() + u".desktop"_s.size() > 255)
        return std::nullopt;
    return launcher;
}

// Checks neither identifier nor name, so a bundle that fromBundle refuses can still have a program
// here.
std::optional<QString> AppLauncher::program(const QString &bundlePath) {
    auto info = PropertyList::readTextDictionary(bundlePath + u"/Contents/Info.plist"_s);
    if (!info)
        return std::nullopt;
    return programOf(bundlePath, info->value(u"CFBundleExecutable"_s));
}

QString AppLauncher::fileStemPrefix() {
    // The closing dot keeps a prefix test from matching a longer last part: "a.b." does not match
    // "a.bc.x".
    return desktopFileId(BuildConfig::bundleId()) + u'.';
}

QString AppLauncher::fileStem() const {
    return fileStemPrefix() + desktopFileId(bundleId);
}

QString AppLauncher::entryText(const QString &icon) const {
    using namespace DesktopEntryText;
    // Exec is a command line and needs argument quoting, while TryExec holds the same path as a
    // plain string value. Categories go in unescaped because they come from the fixed texts in
    // menuCategories.
    QString text = u"[Desktop Entry]\n"
                   u"Type=Application\n"
                   u"Name="_s +
                   escaped(name) + u"\nExec="_s + execArgument(executable) + u"\nTryExec="_s +
                   escaped(executable) + u"\nPath="_s + escaped(bundlePath) + u"\nIcon="_s + escaped(icon) +
                   u"\nTerminal=false\nCategories="_s + categories + u'\n';
    if (!startupWMClass.isEmpty())
        text += u"StartupWMClass="_s + startupWMClass + u'\n';
    text +=
        u"X-Quenlor-Bundle="_s + escaped(bundlePath) + u"\nX-Quenlor-Version="_s + escaped(version) + u'\n';
    return text;
}
