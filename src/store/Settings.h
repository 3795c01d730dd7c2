#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <optional>

// The names of the settings, as they stand in the settings files and on the command line.
namespace SettingKeys {
inline const QString sourceURL = QStringLiteral("sourceURL");
inline const QString installLocation = QStringLiteral("installLocation");
inline const QString checkOnLaunch = QStringLiteral("checkOnLaunch");
inline const QString autoCheckHours = QStringLiteral("autoCheckHours");
inline const QString keepPreviousVersion = QStringLiteral("keepPreviousVersion");
inline const QString desktopEntries = QStringLiteral("desktopEntries");
inline const QString deltaUpdates = QStringLiteral("deltaUpdates");
} // namespace SettingKeys

// The user settings. Defaults live in code and are never written; every read goes to the settings
// file afresh, so a change made by another toolbox process is seen at the next use.
//
// An administrator's file "quenlor-toolbox/settings.ini" in a folder of $XDG_CONFIG_DIRS
// (/etc/xdg by default; an earlier folder wins) gives other defaults, and a key listed under
// [Locked] there (`KEY=true`) keeps its administrator's value (or its default): the user's value
// is neither read nor written.
//
// Every setting is one row of `keys()`: its name, type, default, the words its value may take,
// what `config` answers to a refused value and what follows a change. The settings window and `config`
// both change values through `change`/`setFromText`, so that a change has the same effect
// wherever it was made. A new setting is a row there, a control in Settings.qml (bound through
// SettingsController's `values` and `change`) and its use (`Settings::value`).
class Settings {
public:
    enum class Type { text, boolean, integer };
    // What a running store does after the value changed: nothing, scan the installed apps again
    // (menu entries, kept copies, the install folder), or load the catalogue again.
    enum class FollowUp { none, rescan, refresh };
    struct Key {
        QString name;
        Type type;
        QVariant defaultValue;
        // The values the shell completions offer (and, for text with a fixed choice, the only
        // ones allowed); empty for free text.
        QStringList words;
        // What the setting takes, in German: the answer to a value that is refused.
        QString expects;
        // Whether a value of the right type can be used; nothing checks beyond the type and the
        // words of a text setting.
        bool (*accepts)(const QVariant &value) = nullptr;
        FollowUp followUp = FollowUp::none;
        // Runs after a new value was stored, whoever changed it: removes what the new value no
        // longer wants kept.
        void (*applied)(const QVariant &value) = nullptr;
    };

    static const QList<Key> &keys();
    static std::optional<Key> key(const QString &name);
    // The INI file in the user's configuration folder.
    static QString filePath();
    // The administrator's files that exist, the most important first.
    static QStringList systemFilePaths();
    // The German note for a setting the administrator fixed.
    static QString lockedNote();
    // The most hours between automatic refreshes (a year).
    static constexpr qint64 maximumAutoCheckHours = 8760;
    // The download source a `sourceURL` value names: an http or https URL with a host, a file URL
    // or an absolute folder path (blanks and tabs at both ends aside); nothing for anything else.
    static std::optional<QUrl> sourceBase(QString text);
    // Why a value cannot be used for the key, in German; nothing when it can. Refuses what the
    // program would later clamp, ignore or fail on.
    static std::optional<QString> problemWith(const QString &name, const QVariant &value);

    QString sourceURL() const;
    QString installLocation() const;
    // The folder that installs go to, as installLocation says.
    QString installFolder() const;
    bool checkOnLaunch() const;
    qint64 autoCheckHours() const;
    bool keepPreviousVersion() const;
    bool desktopEntries() const;
    // Updates fetch only the parts of the new archive that differ from the kept one.
    bool deltaUpdates() const;

    bool isLocked(const QString &name) const;
    QStringList lockedKeys() const;

    // The effective value of a key: the stored one when it has the key's type (and the key is not
    // locked), else the default.
    QVariant value(const QString &name) const;
    // The default: the administrator's value, else the registered one.
    QVariant defaultValue(const QString &name) const;
    // Why the source in force cannot be used, in German: its value and where it was set (the
    // administrator's file that locks it, the file it comes from).
    QString invalidSourceText() const;
    // The file the effective value comes from: the user's settings file, an administrator's
    // file, or nothing for the built-in default.
    std::optional<QString> origin(const QString &name) const;
    // The administrator's file that locks the key; nothing when it is not locked.
    std::optional<QString> lockOrigin(const QString &name) const;

    // Why a change was not made, with the German text for the user.
    struct Refusal {
        enum class Kind {
            // An unknown key, a value of the wrong type or out of range: a usage error.
            badValue,
            locked,
            // The settings file could not be written (read-only home, full disk, ...).
            notWritten,
        };
        Kind kind;
        QString text;
    };
    // Checks, stores and applies a value (the key's `applied`); nothing is applied when the
    // change is refused.
    std::optional<Refusal> change(const QString &name, const QVariant &value);
    // The same for a value given as text ("true"/"false", decimal integers), as `config` takes it.
    std::optional<Refusal> setFromText(const QString &name, const QString &text);
    // Store or drop a value as it is, without checks or effects; both do nothing for a locked key.
    // A German reason is returned when the settings file could not be written.
    std::optional<QString> setValue(const QString &name, const QVariant &value);
    std::optional<QString> remove(const QString &name);

private:
    // The first administrator's value of the key that has the key's type.
    std::optional<QVariant> systemValue(const Key &key) const;
};
