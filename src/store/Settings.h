#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

// The user settings. Defaults live in code and are never written; every read goes to the
// settings file afresh, so a change made by another toolbox process is seen at the next use.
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

    QString sourceURL() const;
    QString installLocation() const;
    bool checkOnLaunch() const;
    qint64 autoCheckHours() const;
    bool keepPreviousVersion() const;

    // The effective value of a key: the stored one when it has the key's type, else the default.
    QVariant value(const QString &name) const;
    // Stores a value given as text ("true"/"false", decimal integers); on a bad key or value
    // nothing is stored and a German reason is returned.
    std::optional<QString> setFromText(const QString &name, const QString &text);
    void setValue(const QString &name, const QVariant &value);
    void remove(const QString &name);
};
