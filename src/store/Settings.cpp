/*
 * Finds the value in force for each setting and stores changes to it. value takes the user's entry
 * unless the key is locked, then defaultValue asks the administrator's files and last the row in
 * keys(). What is read from a file passes through typed, so an entry of the wrong type counts as
 * absent and the next place is asked. Changes run the other way: setFromText parses, change checks
 * the lock, the type and the allowed values, setValue writes, and only then does the row's applied
 * function run.
 */
#include "store/Settings.h"

#include "BuildConfig.h"
#include "install/KeptArchives.h"
#include "platform/ApplicationFolders.h"
#include "platform/FileErrors.h"
#include "platform/FileMoves.h"
#include "store/PreviousVersions.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Only these exact lower-case words count: "True", "1" and "yes" give nothing.
std::optional<bool> parseBoolean(const QString &text) {
    if (text == u"true"_s)
        return true;
    if (text == u"false"_s)
        return false;
    return std::nullopt;
}

// A failed conversion also returns 0, so only ok tells it from a real 0. "6h" fails, and so does a
// number too large for 64 bits.
std::optional<qint64> parseInteger(const QString &text) {
    bool ok = false;
    qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// Reads a stored value in the key's type; nothing when it cannot be read as that type.
std::optional<QVariant> typed(const Settings::Key &key, const QVariant &stored) {
    switch (key.type) {
    case Settings::Type::text:
        // QSettings reads an unquoted INI value with commas, such as a,b, as a string list. That
        // is not taken as text, although a list may be convertible to a string.
        if (stored.canConvert<QString>() && stored.typeId() != QMetaType::QStringList)
            return stored.toString();
        return std::nullopt;
    case Settings::Type::boolean:
        // A real bool comes from change; an INI file yields the text "true" or "false", which is
        // parsed below.
        if (stored.typeId() == QMetaType::Bool)
            return stored;
        if (auto value = parseBoolean(stored.toString()))
            return *value;
        return std::nullopt;
    case Settings::Type::integer:
        // Going through text serves both a number from change and the string an INI file yields;
        // 6.5 is refused rather than rounded.
        if (auto value = parseInteger(stored.toString()))
            return *value;
        return std::nullopt;
    }
    return std::nullopt;
}

// What the key takes, for a refused value: its own text, else what its type takes.
QString expectation(const Settings::Key &key) {
    if (!key.expects.isEmpty())
        return key.expects;
    switch (key.type) {
    case Settings::Type::boolean:
        return u"„"_s + key.name + u"“ erwartet true oder false."_s;
    case Settings::Type::integer:
        return u"„"_s + key.name + u"“ erwartet eine ganze Zahl."_s;
    case Settings::Type::text:
        break;
    }
    return u"„"_s + key.name + u"“ erwartet einen Text."_s;
}

// QSettings can be neither copied nor moved; returning the temporary directly builds it in the
// caller's variable.
QSettings open() {
    return QSettings(Settings::filePath(), QSettings::IniFormat);
}

// A slash in a QSettings key separates the group, so "Locked/autoCheckHours" is the entry
// autoCheckHours under [Locked].
const QString lockedGroup = u"Locked/"_s;
} // namespace

// The list is built at the first call and lives until the program ends, so references to it stay
// valid.
const QList<Settings::Key> &Settings::keys() {
    static const QStringList booleans{u"true"_s, u"false"_s};
    static const QList<Key> all{
        {.name = SettingKeys::sourceURL,
         .type = Type::text,
         .defaultValue = BuildConfig::defaultSource(),
         .expects =
             u"„sourceURL“ erwartet eine http-, https- oder file-Adresse oder einen absoluten Ordnerpfad."_s,
         .accepts = [](const QVariant &value) { return sourceBase(value.toString()).has_value(); },
         .followUp = FollowUp::refresh},
        {.name = SettingKeys::installLocation,
         .type = Type::text,
         .defaultValue = u"system"_s,
         .words = {u"system"_s, u"user"_s},
         .expects = u"„installLocation“ erwartet user (~/Applications) oder system (/Applications)."_s,
         .followUp = FollowUp::rescan},
        {.name = SettingKeys::checkOnLaunch, .type = Type::boolean, .defaultValue = true, .words = booleans},
        {.name = SettingKeys::autoCheckHours,
         .type = Type::integer,
         .defaultValue = qint64(6),
         .words = {u"0"_s, u"1"_s, u"6"_s, u"24"_s},
         .expects = u"„autoCheckHours“ erwartet eine ganze Zahl von 0 bis "_s +
                    QString::number(maximumAutoCheckHours) + u" (0 schaltet die automatische Prüfung aus)."_s,
         .accepts =
             [](const QVariant &value) {
                 // Both ends are allowed: 0 and 8760 pass, -1 and 8761 do not. The limit equals
                 // Schedule::maximumHours, to which the wait is clamped; the two should change
                 // together. The words above are only suggestions here, so 12 is fine.
                 qint64 hours = value.toLongLong();
                 return hours >= 0 && hours <= maximumAutoCheckHours;
             }},
        {.name = SettingKeys::desktopEntries,
         .type = Type::boolean,
         .defaultValue = true,
         .words = booleans,
         .followUp = FollowUp::rescan},
        // Turning it off frees the space of the kept copies at once.
        {.name = SettingKeys::keepPreviousVersion,
         .type = Type::boolean,
         .defaultValue = true,
         .words = booleans,
         .followUp = FollowUp::rescan,
         .applied =
             [](const QVariant &value) {
                 // This runs in the process that made the change, even when no store is there to
                 // rescan. rescan does the same removal for a value that was changed in the file
                 // by hand.
                 if (!value.toBool())
                     PreviousVersions::removeAll();
             }},
        // The kept archives serve only the next delta: without deltas they go.
        {.name = SettingKeys::deltaUpdates,
         .type = Type::boolean,
         .defaultValue = true,
         .words = booleans,
         .applied =
             [](const QVariant &value) {
                 if (!value.toBool())
                     KeptArchives::removeAll();
             }},
    };
    return all;
}

// Names are compared exactly, including case. The caller gets its own copy of the row, and nothing
// for an unknown name.
std::optional<Settings::Key> Settings::key(const QString &name) {
    for (const auto &key : keys())
        if (key.name == name)
            return key;
    return std::nullopt;
}

// The generic location does not depend on the application's name, so every process of the user
// that calls this gets the same file.
QString Settings::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/quenlor-toolbox/settings.ini"_s;
}

QStringList Settings::systemFilePaths() {
    QString folders = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // An unset and an empty variable are treated alike. With "/opt/xdg:conf:/etc/xdg" the folder
    // conf is passed over and the other two are looked at in that order.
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

    // A plain path is handled before the URL parser sees it, because characters such as # or % are
    // ordinary in a folder name but have a meaning in a URL.
    if (text.startsWith(u'/')) {
        if (text.contains(u'\n') || text.contains(u'\r'))
            return std::nullopt;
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

// The type must have been checked before, as change does with typed: text that is no number would
// reach the check of the hours as 0.
std::optional<QString> Settings::problemWith(const QString &name, const QVariant &value) {
    auto found = key(name);
    if (!found)
        return u"Unbekannte Einstellung „"_s + name + u"“."_s;
    bool allowed = true;
    // The words bind only text settings; for the other types they are no limit.
    if (found->type == Type::text && !found->words.isEmpty())
        allowed = found->words.contains(value.toString());
    if (allowed && found->accepts)
        allowed = found->accepts(value);
    if (!allowed)
        return expectation(*found);
    return std::nullopt;
}

QString Settings::lockedNote() {
    return u"Vom Administrator festgelegt."_s;
}

std::optional<QVariant> Settings::systemValue(const Key &key) const {
    for (const QString &file : systemFilePaths()) {
        QVariant stored = QSettings(file, QSettings::IniFormat).value(key.name);
        // An absent key or one of the wrong type does not end the search: the next, less important
        // file may still give the value.
        if (!stored.isValid())
            continue;
        if (auto value = typed(key, stored))
            return value;
    }
    return std::nullopt;
}

std::optional<QString> Settings::lockOrigin(const QString &name) const {
    for (const QString &file : systemFilePaths()) {
        QVariant listed = QSettings(file, QSettings::IniFormat).value(lockedGroup + name);
        // Any entry but "false" locks, even an empty one; case and blanks around the word do not
        // matter. A "false" in an earlier file does not lift the lock of a later one. The file
        // found here need not be the one that gives the value.
        if (listed.isValid() && listed.toString().trimmed().toLower() != u"false"_s)
            return file;
    }
    return std::nullopt;
}

bool Settings::isLocked(const QString &name) const {
    return lockOrigin(name).has_value();
}

QString Settings::invalidSourceText() const {
    QString text = u"Die Download-Quelle „"_s + sourceURL() + u"“ ist ungültig"_s;
    if (auto lock = lockOrigin(SettingKeys::sourceURL))
        text += u" (vom Administrator festgelegt in "_s + *lock + u")"_s;
    else if (auto file = origin(SettingKeys::sourceURL))
        text += u" (aus "_s + *file + u")"_s;
    // The row for sourceURL is part of keys(), so key cannot come back empty here.
    return text + u". "_s + expectation(*key(SettingKeys::sourceURL));
}

std::optional<QString> Settings::origin(const QString &name) const {
    auto found = key(name);
    if (!found)
        return std::nullopt;
    // The order of places must match value and systemValue, or the file named would not be the one
    // the value came from.
    if (!isLocked(name)) {
        QVariant stored = open().value(name);
        // This tests whether a value could be read, not the value itself, so a stored false counts
        // too.
        if (stored.isValid() && typed(*found, stored))
            return filePath();
    }
    for (const QString &file : systemFilePaths()) {
        QVariant stored = QSettings(file, QSettings::IniFormat).value(name);
        if (stored.isValid() && typed(*found, stored))
            return file;
    }
    return std::nullopt;
}

QStringList Settings::lockedKeys() const {
    QStringList locked;
    for (const auto &key : keys())
        if (isLocked(key.name))
            locked.append(key.name);
    return locked;
}

// Reading checks the type but not the range or the words: an hours entry of 9000 in the file is
// returned as 9000. An unknown name gives an invalid QVariant, which the getters below would turn
// into false, 0 or an empty text.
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
QString Settings::installFolder() const {
    // Everything except "user" means the system folder, including a word in the file that change
    // would have refused.
    return installLocation() == u"user"_s ? ApplicationFolders::user() : ApplicationFolders::system();
}
bool Settings::checkOnLaunch() const {
    return value(SettingKeys::checkOnLaunch).toBool();
}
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

std::optional<Settings::Refusal> Settings::setFromText(const QString &name, const QString &text) {
    auto found = key(name);
    if (!found)
        return Refusal{Refusal::Kind::badValue, u"Unbekannte Einstellung „"_s + name + u"“."_s};
    switch (found->type) {
    case Type::text:
        return change(name, text);
    case Type::boolean:
        // The test is whether the text could be parsed; "false" passes it and is handed on as the
        // value false.
        if (auto parsed = parseBoolean(text))
            return change(name, *parsed);
        return Refusal{Refusal::Kind::badValue, expectation(*found)};
    case Type::integer:
        if (auto parsed = parseInteger(text))
            return change(name, *parsed);
        return Refusal{Refusal::Kind::badValue, expectation(*found)};
    }
    return std::nullopt;
}

std::optional<Settings::Refusal> Settings::change(const QString &name, const QVariant &value) {
    auto found = key(name);
    if (!found)
        return Refusal{Refusal::Kind::badValue, u"Unbekannte Einstellung „"_s + name + u"“."_s};
    // This check cannot be left to setValue, which returns nothing for a locked key and so would
    // look like success.
    if (isLocked(name))
        return Refusal{Refusal::Kind::locked,
                       u"„"_s + name +
                           u"“ ist vom Administrator festgelegt und kann nicht geändert werden."_s};
    // From here on the converted value is used, so the checks, the file and applied all see the
    // key's own type.
    auto stored = typed(*found, value);
    if (!stored)
        return Refusal{Refusal::Kind::badValue, expectation(*found)};
    if (auto problem = problemWith(name, *stored))
        return Refusal{Refusal::Kind::badValue, *problem};
    if (auto failure = setValue(name, *stored))
        return Refusal{Refusal::Kind::notWritten, *failure};
    // Only after a successful write: otherwise kept files could be deleted while the stored
    // setting still asks for them.
    if (found->applied)
        found->applied(*stored);
    return std::nullopt;
}

namespace {
// Why the settings file cannot be written, found by doing what writing it needs: its folder,
// and a file in that folder that takes a block of data. QSettings reports only that it failed.
QString writeFailure(const QString &file) {
    // This starts as the settings file, so that an error found after the folder step is reported
    // for that file.
    QString failedAt = file;
    int error = FileMoves::makeFolders(QFileInfo(file).absolutePath(), &failedAt);
    if (error == 0) {
        // The probe lies beside the settings file, so it meets the same folder rights and the same
        // disk, while the settings themselves stay untouched.
        QByteArray probe = QFile::encodeName(file + u".probe"_s);
        int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = errno;
        } else {
            // As much as the file will hold, so that a full disk shows here as it did there.
            QByteArray block(qMax<qsizetype>(4096, qsizetype(QFileInfo(file).size()) + 4096), '\n');
            // A short write sets no errno. Starting from 0 lets that case be told apart and
            // reported as a full disk. fsync is included because some file systems report a lack
            // of space only when the data is flushed.
            errno = 0;
            if (::write(fd, block.constData(), size_t(block.size())) != block.size() || ::fsync(fd) != 0)
                error = errno ? errno : ENOSPC;
            ::close(fd);
            ::unlink(probe.constData());
        }
        // A read-only settings file in a writable folder passes the probe, so its own rights are
        // looked at separately.
        if (error == 0 && QFileInfo::exists(file) && !QFileInfo(file).isWritable())
            error = EACCES;
    }
    // When the probe found no cause, error is still 0 and the general sentence is used.
    QString reason =
        error ? describeFileError(failedAt, error) : u"„"_s + file + u"“ konnte nicht geschrieben werden."_s;
    return u"Die Einstellung wurde nicht in „"_s + file + u"“ gespeichert: "_s + reason;
}
} // namespace

std::optional<QString> Settings::setValue(const QString &name, const QVariant &value) {
    if (isLocked(name))
        return std::nullopt;
    QSettings settings = open();
    settings.setValue(name, value);
    // Without sync the write would wait until later, and status could not yet tell whether it
    // worked.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return writeFailure(filePath());
    return std::nullopt;
}

// Afterwards the administrator's value or the built-in default is in force again. The row's
// applied function does not run, even if that default differs from the dropped value.
std::optional<QString> Settings::remove(const QString &name) {
    if (isLocked(name))
        return std::nullopt;
    QSettings settings = open();
    settings.remove(name);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return writeFailure(filePath());
    return std::nullopt;
}
