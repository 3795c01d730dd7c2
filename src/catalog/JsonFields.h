#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <optional>

// Reads the members of one JSON object under the record rules: a required key must be present and
// non-null with the stated type; an optional key may be missing or null, but a present value of the
// wrong type is an error just like a missing required key. Every error is a ToolboxError in German.
class JsonFields {
public:
    explicit JsonFields(const QJsonValue &value);

    QString string(QStringView key) const;
    std::optional<QString> optionalString(QStringView key) const;
    QUrl url(QStringView key) const;
    std::optional<QUrl> optionalUrl(QStringView key) const;
    // A page for the browser: an http or https address with a host, nothing else (a file: or
    // any other scheme would be opened by whatever handles it).
    QUrl webPage(QStringView key) const;
    std::optional<QUrl> optionalWebPage(QStringView key) const;
    qint64 integer(QStringView key) const;
    std::optional<qint64> optionalInteger(QStringView key) const;
    bool boolean(QStringView key) const;
    std::optional<bool> optionalBoolean(QStringView key) const;
    QJsonObject object(QStringView key) const;
    std::optional<QJsonObject> optionalObject(QStringView key) const;
    QJsonArray array(QStringView key) const;
    std::optional<QJsonArray> optionalArray(QStringView key) const;

private:
    std::optional<QJsonValue> present(QStringView key) const;
    QJsonValue required(QStringView key) const;
    QJsonObject fields;
};

// A text that must be an absolute URL; throws like JsonFields does.
QUrl absoluteUrl(const QString &text, QStringView key);

// Writers that leave out absent optionals: no null is ever written.
inline void putOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value) {
    if (value)
        object.insert(key, *value);
}
inline void putOptional(QJsonObject &object, const QString &key, const std::optional<QUrl> &value) {
    if (value)
        object.insert(key, value->toString(QUrl::FullyEncoded));
}
inline void putOptional(QJsonObject &object, const QString &key, const std::optional<qint64> &value) {
    if (value)
        object.insert(key, *value);
}
inline void putOptional(QJsonObject &object, const QString &key, const std::optional<bool> &value) {
    if (value)
        object.insert(key, *value);
}

[[noreturn]] void throwNotAList();

// A list of records as a JSON array, in list order, and back; a record that does not decode
// fails the whole list.
template <typename Record> QJsonArray toJsonArray(const QList<Record> &records) {
    QJsonArray array;
    for (const auto &record : records)
        array.append(record.toJson());
    return array;
}
template <typename Record> QList<Record> listFromJson(const QJsonValue &value) {
    if (!value.isArray())
        throwNotAList();
    QList<Record> records;
    for (const auto &element : value.toArray())
        records.append(Record::fromJson(element));
    return records;
}
// Decodes a JSON document's bytes; throws a ToolboxError describing why they are not JSON.
QJsonValue parseJson(const QByteArray &bytes);
