#include "BuildConfig.h"
#include "catalog/AppcastInfo.h"

#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

// Reads the first item of an update feed. Names are compared as written, prefix included, since
// namespace processing is off.
std::optional<AppcastInfo> AppcastInfo::parse(const QByteArray &document) {
    const QString prefix = BuildConfig::feedPrefix() + u':';
    const QString versionName = prefix + u"version"_s;
    const QString shortVersionName = prefix + u"shortVersionString"_s;
    const QString notesLinkName = prefix + u"releaseNotesLink"_s;

    AppcastInfo info;
    bool inItem = false;
    bool done = false;
    QString text;

    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    while (!done && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            QStringView name = reader.qualifiedName();
            if (name == u"item"_s)
                inItem = true;
            text.clear();
            if (inItem && name == u"enclosure"_s) {
                const auto attributes = reader.attributes();
                if (!info.build && attributes.hasAttribute(versionName))
                    info.build = attributes.value(versionName).toString();
                if (!info.shortVersion && attributes.hasAttribute(shortVersionName))
                    info.shortVersion = attributes.value(shortVersionName).toString();
            }
            break;
        }
        case QXmlStreamReader::Characters:
            text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            if (!inItem)
                break;
            QStringView name = reader.qualifiedName();
            QString trimmed = text.trimmed();
            if (name == versionName)
                info.build = trimmed;
            else if (name == shortVersionName)
                info.shortVersion = trimmed;
            else if (name == u"description"_s)
                info.notes = trimmed;
            else if (name == notesLinkName) {
                QUrl url(trimmed, QUrl::StrictMode);
                if (url.isValid() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s) &&
                    (trimmed.startsWith(u"https:"_s) || trimmed.startsWith(u"http:"_s)))
                    info.notesURL = url;
            } else if (name == u"item"_s)
                done = true;
            break;
        }
        default:
            break;
        }
    }
    // Stopping after the first item is not a clean end; a build makes the result usable anyway.
    bool succeeded = !done && !reader.hasError();
    if (!succeeded && !info.build)
        return std::nullopt;
    if (!info.build && !info.shortVersion && !info.notes && !info.notesURL)
        return std::nullopt;
    if (info.notes)
        info.notes = plainText(*info.notes);
    return info;
}
