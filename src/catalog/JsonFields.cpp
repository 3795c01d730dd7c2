/*
 * Turns JSON bytes into a value, and the members of one object into typed values, throwing a
 * ToolboxError for whatever does not fit. A required reader fetches through required(), checks the
 * type and only then converts, so Qt's silent defaults never stand in for a bad value. An optional
 * reader only tests present() and then calls its required twin, which keeps the type rules in one
 * place.
 */
#include "catalog/JsonFields.h"

#include "platform/Errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {
// Callers rely on this never returning: the conversion after a failed type check must not run.
[[noreturn]] void wrongType(QStringView key) {
    throw ToolboxError(u"Der Wert für „"_s + key + u"“ hat nicht den erwarteten Typ."_s);
}
} // namespace

JsonFields::JsonFields(const QJsonValue &value) {
    if (!value.isObject())
        throw ToolboxError(u"Die Daten enthalten kein JSON-Objekt, wo eines erwartet wird."_s);
    fields = value.toObject();
}

std::optional<QJsonValue> JsonFields::present(QStringView key) const {
    auto value = fields.value(key);
    // Qt gives Undefined for a missing key and Null for a written null; folding them here makes
    // {"size": null} read like {}.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QJsonValue JsonFields::required(QStringView key) const {
    auto value = present(key);
    if (!value)
        throw ToolboxError(u"Der Schlüssel „"_s + key + u"“ fehlt."_s);
    return *value;
}

QString JsonFields::string(QStringView key) const {
    auto value = required(key);
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

std::optional<QString> JsonFields::optionalString(QStringView key) const {
    if (!present(key))
        return std::nullopt;
    return string(key);
}

QUrl absoluteUrl(const QString &text, QStringView key) {
    QUrl url(text, QUrl::StrictMode);
    // A text such as example.com/a parses as a valid URL but is only a path without a scheme,
    // hence the second test.
    if (!url.isValid() || url.isRelative())
        throw ToolboxError(u"Der Wert für „"_s + key + u"“ ist keine gültige Adresse."_s);
    return url;
}

QUrl JsonFields::url(QStringView key) const {
    return absoluteUrl(string(key), key);
}

std::optional<QUrl> JsonFields::optionalUrl(QStringView key) const {
    if (!present(key))
        return std::nullopt;
    return url(key);
}

QUrl JsonFields::webPage(QStringView key) const {
    QUrl page = url(key);
    if ((page.scheme() != u"https"_s && page.scheme() != u"http"_s) || page.host().isEmpty())
        throw ToolboxError(u"Der Wert für „"_s + key + u"“ ist keine Web-Adresse."_s);
    return page;
}

std::optional<QUrl> JsonFields::optionalWebPage(QStringView key) const {
    if (!present(key))
        return std::nullopt;
    return webPage(key);
}

qint64 JsonFields::integer(QStringView key) const {
    auto value = required(key);
    // A JSON number counts as an integer only when it has no fraction and fits 64 bits exactly.
    if (!value.isDouble() || value.toVariant().typeId() != QMetaType::LongLong)
        wrongType(key);
    // toInteger() would give its default 0 for 12.5, so it must stay behind the check above.
    return value.toInteger();
}

std::optional<qint64> JsonFields::optionalInteger(QStringView key) const {
    if (!present(key))
        return std::nullopt;
    return integer(key);
}

bool JsonFields::boolean(QStringView key) const {
    auto value = required(key);
    if (!value.isBool())
        wrongType(key);
    return value.toBool();
}

std::optional<bool> JsonFields::optionalBoolean(QStringView key) const {
    if (!present(key))
        return std::nullopt;
    return boolean(key);
}

QJsonObject JsonFields::object(QStringView key) const {
    auto value = required(key);
    if (!value.isObject())
        wrongType(key);
    return value.toObject();
}

std::optional<QJsonObject> JsonFields::optionalObject(QStringView key) const {
    if (!present(key))
        return std::nullopt;
    return object(key);
}

QJsonArray JsonFields::array(QStringView key) const {
    auto value = required(key);
    if (!value.isArray())
        wrongType(key);
    return value.toArray();
}

std::optional<QJsonArray> JsonFields::optionalArray(QStringView key) const {
    if (!present(key))
        return std::nullopt;
    return array(key);
}

// Defined here so that the listFromJson template can throw without its header including
// platform/Errors.h.
void throwNotAList() {
    throw ToolboxError(u"Die Daten enthalten keine Liste, wo eine erwartet wird."_s);
}

QJsonValue parseJson(const QByteArray &bytes) {
    QJsonParseError error{};
    auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw ToolboxError(u"Die Daten sind kein gültiges JSON (Fehler bei Zeichen %1)."_s.arg(error.offset));
    if (document.isArray())
        return document.array();
    // A document that parsed holds an array or an object; which of them the caller needs is
    // checked later by JsonFields or listFromJson.
    return document.object();
}
