#include "store/Settings.h"

#include "BuildConfig.h"

#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
std::optional<bool> parseBoolean(const QString &text) {
    if (text == u"true"_s)
        return true;
    if (text == u"false"_s)
        return false;
    return std::nullopt;
}

std::optional<qint64> parseInteger(const QString &text) {
    bool ok = false;
    qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional(value) : std::nullopt;
}

// Reads a stored value in the key's type; nothing when it cannot be read as that type.
std::optional<QVariant> typed(const Settings::Key &key, const QVariant &stored) {
    switch (key.type) {
    case Settings::Type::text:
        if (stored.canConvert<QString>() && stored.typeId() != QMetaType::QStringList)
            return stored.toString();
        return std::nullopt;
    case Settings::Type::boolean:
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
} // namespace

const QList<Settings::Key> &Settings::keys() {
    static const QList<Key> all{
        {u"sourceURL"_s, Type::text, BuildConfig::defaultSource()},
        {u"installLocation"_s, Type::text, u"system"_s},
        {u"checkOnLaunch"_s, Type::boolean, true},
        {u"autoCheckHours"_s, Type::integer, qint64(6)},
        {u"keepPreviousVersion"_s, Type::boolean, true},
    };
    return all;
}

std::optional<Settings::Key> Settings::key(const QString &name) {
    for (const auto &key : keys())
        if (key.name == name)
            return key;
    return std::nullopt;
}

QString Settings::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/quenlor-toolbox/settings.ini"_s;
}

QVariant Settings::value(const QString &name) const {
    auto found = key(name);
    if (!found)
        return {};
    QVariant stored = open().value(name);
    if (!stored.isValid())
        return found->defaultValue;
    return typed(*found, stored).value_or(found->defaultValue);
}

QString Settings::sourceURL() const {
    return value(u"sourceURL"_s).toString();
}
QString Settings::installLocation() const {
    return value(u"installLocation"_s).toString();
}
bool Settings::checkOnLaunch() const {
    return value(u"checkOnLaunch"_s).toBool();
}
qint64 Settings::autoCheckHours() const {
    return value(u"autoCheckHours"_s).toLongLong();
}
bool Settings::keepPreviousVersion() const {
    return value(u"keepPreviousVersion"_s).toBool();
}

std::optional<QString> Settings::setFromText(const QString &name, const QString &text) {
    auto found = key(name);
    if (!found)
        return u"Unbekannte Einstellung „"_s + name + u"“."_s;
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
    setValue(name, value);
    return std::nullopt;
}

void Settings::setValue(const QString &name, const QVariant &value) {
    QSettings settings = open();
    settings.setValue(name, value);
    settings.sync();
}

void Settings::remove(const QString &name) {
    QSettings settings = open();
    settings.remove(name);
    settings.sync();
}
