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
class Settings {
public:
    enum class Type { text, boolean, integer };
    struct Key {
        QString name;
        Type type;
        QVariant defaultValue;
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
    // Stores a value given as text ("true"/"false", decimal integers); on a bad key or value, or
    // a locked key, nothing is stored and a German reason is returned.
    std::optional<QString> setFromText(const QString &name, const QString &text);
    // Both do nothing for a locked key.
    void setValue(const QString &name, const QVariant &value);
    void remove(const QString &name);

private:
    // The first administrator's value of the key that has the key's type.
    std::optional<QVariant> systemValue(const Key &key) const;
};
