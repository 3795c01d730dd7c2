/*
 * Reads and writes the user's INI file and layers it over the administrator's files and the
 * built-in defaults. Reads go through value(), which takes the stored entry when the key is not
 * locked and the entry parses as the key's type, then the administrator's value, then the default
 * from keys(). Text input enters through setFromText, which checks name, lock, type and range
 * before storing; setValue and remove check only the lock.
 */
#include "store/Settings.h"

#include "BuildConfig.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
// Accepts exactly these two lower-case words. A stored "True" or "1" gives nothing, and value()
// then falls back to the default.
std::optional<bool> parseBoolean(const QString &text) {
    if (text == u"true"_s)
        return true;
    if (text == u"false"_s)
        return false;
    return std::nullopt;
}

// The base is fixed at 10, so "010" is ten and "0x10" is refused. A number beyond 64 bits fails as
// well instead of wrapping.
std::optional<qint64> parseInteger(const QString &text) {
    bool ok = false;
    qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// Reads a stored value in the key's type; nothing when it cannot be read as that type.
std::optional<QVariant> typed(const Settings::Key &key, const QVariant &stored) {
    switch (key.type) {
    case Settings::Type::text:
        // QSettings turns an INI value with unquoted commas into a string list. That is no single
        // text, so it counts as unreadable.
        if (stored.canConvert<QString>() && stored.typeId() != QMetaType::QStringList)
            return stored.toString();
        return std::nullopt;
    case Settings::Type::boolean:
        // Booleans in an INI file are text, so values read from the file take the parse below.
        if (stored.typeId() == QMetaType::Bool)
            return stored;
        if (auto value = parseBoolean(stored.toString()))
            return *value;
        return std::nullopt;
    case Settings::Type::integer:
        if (auto value = parseInteger(stored.toString()))
            return *value;
        return std::nullopt;
    }
    return std::nullopt;
}

QSettings open() {
    return QSettings(Settings::filePath(), QSettings::IniFormat);
}

// QSettings joins group and key with a slash, so this prefix reaches the keys under [Locked].
const QString lockedGroup = u"Locked/"_s;
} // namespace

// Each default must hold the type named beside it, because defaultValue() returns it without
// passing it through typed(). The order here is also the order of lockedKeys().
const QList<Settings::Key> &Settings::keys() {
    static const QList<Key> all{
        {SettingKeys::sourceURL, Type::text, BuildConfig::defaultSource()},
        {SettingKeys::installLocation, Type::text, u"system"_s},
        {SettingKeys::checkOnLaunch, Type::boolean, true},
        {SettingKeys::autoCheckHours, Type::integer, qint64(6)},
        {SettingKeys::desktopEntries, Type::boolean, true},
        {SettingKeys::keepPreviousVersion, Type::boolean, true},
        {SettingKeys::deltaUpdates, Type::boolean, true},
    };
    return all;
}

std::optional<Settings::Key> Settings::key(const QString &name) {
    for (const auto &key : keys())
        if (key.name == name)
            return key;
    return std::nullopt;
}

// The generic location does not contain the application's name, so differently named executables
// share one file.
QString Settings::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/quenlor-toolbox/settings.ini"_s;
}

// An unset and an empty variable both mean /etc/xdg. "/a::b:/c" yields the files below /a and /c,
// in that order, as far as they exist.
QStringList Settings::systemFilePaths() {
    QString folders = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (folders.isEmpty())
        folders = u"/etc/xdg"_s;
    QStringList files;
    for (const QString &folder : folders.split(u':', Qt::SkipEmptyParts)) {
        // Only absolute folders count: a relative one would depend on the working folder.
        if (!folder.startsWith(u'/'))
            continue;
        QString file = folder + u"/quenlor-toolbox/settings.ini"_s;
        if (QFileInfo(file).isFile())
            files.append(file);
    }
    return files;
}

std::optional<QUrl> Settings::sourceBase(QString text) {
    // Blanks and tabs go at both ends; line breaks stay and make the value unusable.
    qsizetype begin = 0, end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t'))
        ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    text = text.mid(begin, end - begin);

    if (text.startsWith(u'/')) {
        if (text.contains(u'\n') || text.contains(u'\r'))
            return std::nullopt;
        // Without the slash at the end, resolving a relative name against the URL would replace
        // the last folder instead of going into it.
        QString path = text.endsWith(u'/') ? text : text + u'/';
        return QUrl::fromLocalFile(path);
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // The scheme is compared as written: the URL parser would lower-case it.
    QString scheme = text.left(text.indexOf(u':'));
    if ((scheme == u"https"_s || scheme == u"http"_s) && !url.host().isEmpty())
        return url;
    if (scheme == u"file"_s && url.path().startsWith(u'/'))
        return url;
    return std::nullopt;
}

// The value must already have the key's type: text that is no number converts to 0 and would pass
// as hours. Keys without a branch here accept every value.
std::optional<QString> Settings::problemWith(const QString &name, const QVariant &value) {
    if (name == SettingKeys::autoCheckHours) {
        qint64 hours = value.toLongLong();
        if (hours < 0 || hours > maximumAutoCheckHours)
            return u"„autoCheckHours“ erwartet eine ganze Zahl von 0 bis "_s +
                   QString::number(maximumAutoCheckHours) + u" (0 schaltet die automatische Prüfung aus)."_s;
    } else if (name == SettingKeys::sourceURL) {
        if (!sourceBase(value.toString()))
            return u"„sourceURL“ erwartet eine http-, https- oder file-Adresse oder einen absoluten Ordnerpfad."_s;
    } else if (name == SettingKeys::installLocation) {
        QString text = value.toString();
        // ToolboxStore::installDirectory takes any word but "user" for the system folder, so a
        // typing error has to be caught here.
        if (text != u"user"_s && text != u"system"_s)
            return u"„installLocation“ erwartet user (~/Applications) oder system (/Applications)."_s;
    }
    return std::nullopt;
}

QString Settings::lockedNote() {
    return u"Vom Administrator festgelegt."_s;
}

// A value of the wrong type does not end the search: with autoCheckHours "x" in the first file and
// 12 in the second, the result is 12.
std::optional<QVariant> Settings::systemValue(const Key &key) const {
    for (const QString &file : systemFilePaths()) {
        QVariant stored = QSettings(file, QSettings::IniFormat).value(key.name);
        if (!stored.isValid())
            continue;
        if (auto value = typed(key, stored))
            return value;
    }
    return std::nullopt;
}

// One file is enough to lock a key; "false" in an earlier file does not lift the lock set by a
// later one.
bool Settings::isLocked(const QString &name) const {
    for (const QString &file : systemFilePaths()) {
        QVariant listed = QSettings(file, QSettings::IniFormat).value(lockedGroup + name);
        // Everything but "false" locks, even "no" or an empty value, so a misspelt entry errs on
        // the locked side.
        if (listed.isValid() && listed.toString().trimmed().toLower() != u"false"_s)
            return true;
    }
    return false;
}

QStringList Settings::lockedKeys() const {
    QStringList locked;
    for (const auto &key : keys())
        if (isLocked(key.name))
            locked.append(key.name);
    return locked;
}

// An unknown name gives an invalid QVariant. A locked key skips the user's file and ends at the
// default, as does a stored value of the wrong type.
QVariant Settings::value(const QString &name) const {
    auto found = key(name);
    if (!found)
        return {};
    if (!isLocked(name)) {
        QVariant stored = open().value(name);
        if (stored.isValid())
            if (auto value = typed(*found, stored))
                return *value;
    }
    return defaultValue(name);
}

QVariant Settings::defaultValue(const QString &name) const {
    auto found = key(name);
    if (!found)
        return {};
    return systemValue(*found).value_or(found->defaultValue);
}

QString Settings::sourceURL() const {
    return value(SettingKeys::sourceURL).toString();
}
QString Settings::installLocation() const {
    return value(SettingKeys::installLocation).toString();
}
bool Settings::checkOnLaunch() const {
    return value(SettingKeys::checkOnLaunch).toBool();
}
// Only the type is checked on reading, so a hand-edited file can yield a number out of range.
// nextWait clamps it, and the scheduler skips the refresh for 0 and below.
qint64 Settings::autoCheckHours() const {
    return value(SettingKeys::autoCheckHours).toLongLong();
}
bool Settings::keepPreviousVersion() const {
    return value(SettingKeys::keepPreviousVersion).toBool();
}
bool Settings::desktopEntries() const {
    return value(SettingKeys::desktopEntries).toBool();
}
bool Settings::deltaUpdates() const {
    return value(SettingKeys::deltaUpdates).toBool();
}

std::optional<QString> Settings::setFromText(const QString &name, const QString &text) {
    auto found = key(name);
    if (!found)
        return u"Unbekannte Einstellung „"_s + name + u"“."_s;
    if (isLocked(name))
        return u"„"_s + name + u"“ ist vom Administrator festgelegt und kann nicht geändert werden."_s;
    QVariant value;
    switch (found->type) {
    case Type::text:
        value = text;
        break;
    case Type::boolean:
        if (auto parsed = parseBoolean(text))
            value = *parsed;
        else
            return u"„"_s + name + u"“ erwartet true oder false."_s;
        break;
    case Type::integer:
        if (auto parsed = parseInteger(text))
            value = *parsed;
        else
            return u"„"_s + name + u"“ erwartet eine ganze Zahl."_s;
        break;
    }
    // The type fits by now, the range may not: "-5" parses as an integer and is refused here.
    if (auto problem = problemWith(name, value))
        return problem;
    setValue(name, value);
    return std::nullopt;
}

// Stores the value without checking its type or range; setFromText does that before it calls this.
void Settings::setValue(const QString &name, const QVariant &value) {
    if (isLocked(name))
        return;
    QSettings settings = open();
    settings.setValue(name, value);
    // Writes the file before returning, so that the next read by another process sees the change.
    settings.sync();
}

// With the user's entry gone, value() falls back to defaultValue().
void Settings::remove(const QString &name) {
    if (isLocked(name))
        return;
    QSettings settings = open();
    settings.remove(name);
    settings.sync();
}
