/*
 * Reads and writes catalogue entries as JSON and answers what an installer needs to know about
 * one: where its archive lies, what its bundle is called, whether the system suits it and whether
 * it is newer than an installed copy. The answers are worked out from the stored release, App
 * Store record and hosted origin at each call, and nothing is cached. Missing or unreadable data
 * mostly shows as an empty result, while fromJson() throws for an id that is not plain.
 */
#include "catalog/CatalogTool.h"

#include "catalog/JsonFields.h"
#include "catalog/NumericCompare.h"
#include "catalog/UrlPaths.h"
#include "platform/Errors.h"
#include "platform/PlainNames.h"
#include "platform/SystemVersion.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

CatalogTool CatalogTool::fromJson(const QJsonValue &value) {
    JsonFields json(value);
    CatalogTool tool;
    tool.id = json.string(u"id");
    // The id names files in the toolbox's folders: one that is not plain is refused here too, so a
    // cache written by an older version cannot bring it back.
    if (!PlainNames::isPlain(tool.id))
        throw ToolboxError(u"Die Kennung eines Katalogeintrags ist ungültig."_s);
    tool.release = Release::fromJson(json.object(u"release"));
    if (auto store = json.optionalObject(u"appStore"))
        tool.appStore = AppStoreApp::fromJson(*store);
    if (auto origin = json.optionalObject(u"github"))
        tool.hosted = HostedOrigin::fromJson(*origin);
    return tool;
}

QJsonObject CatalogTool::toJson() const {
    QJsonObject object{{u"id"_s, id}, {u"release"_s, release.toJson()}};
    if (appStore)
        object.insert(u"appStore"_s, appStore->toJson());
    if (hosted) // under its first host's key, which caches already hold
        object.insert(u"github"_s, hosted->toJson());
    return object;
}

std::optional<QUrl> CatalogTool::downloadURL(const std::optional<QUrl> &base) const {
    const QString &file = release.file;
    if (file.startsWith(u"https://"_s)) {
        // An absolute address does not need a base, so this case comes before the check for one.
        QUrl url(file, QUrl::StrictMode);
        return url.isValid() ? std::optional(url) : std::nullopt;
    }
    // Two dots are refused anywhere in the path, even inside a file name such as "a..b.zip", so
    // that the file cannot climb out of the base.
    if (file.contains(u".."_s) || !base)
        return std::nullopt;
    return appendingPath(*base, file);
}

QString CatalogTool::appName() const {
    QString name;
    if (hosted) {
        name = hosted->appName;
    } else if (release.file.isEmpty()) {
        name = release.name;
    } else {
        // For "apps/Foo-1.2.zip" the component is "Foo-1.2.zip"; the hyphen at 3 comes before the
        // dot at 5, which leaves "Foo". Without a slash, lastIndexOf() gives -1 and the whole text
        // is used.
        QString component = release.file.mid(release.file.lastIndexOf(u'/') + 1);
        qsizetype end = component.size();
        for (QChar stop : {u'-', u'.'}) {
            qsizetype at = component.indexOf(stop);
            if (at >= 0)
                end = std::min(end, at);
        }
        name = component.left(end);
    }
    // The name becomes a file name in an applications folder: nothing that could lead elsewhere.
    return PlainNames::isBundleName(name) ? name : QString();
}

std::optional<qint64> CatalogTool::requiredMajorOS() const {
    if (!release.minOS)
        return std::nullopt;
    // The first run of digits counts, so "macOS 14.2" gives 14. Text without digits, or with a
    // number too large for 64 bits, sets no requirement.
    static const QRegularExpression digits(u"\\d+"_s);
    auto match = digits.match(*release.minOS);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    qint64 value = match.captured().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

bool CatalogTool::appleSiliconOnly() const {
    QString arch = release.arch.value_or(QString()).toLower();
    // An entry that also mentions Intel or universal is not limited to Apple Silicon; neither is
    // one without an architecture.
    return arch.contains(u"apple silicon"_s) && !arch.contains(u"universal"_s) && !arch.contains(u"intel"_s);
}

std::optional<QString> CatalogTool::unsupportedReason() const {
    return unsupportedReason(SystemVersion::major());
}

std::optional<QString> CatalogTool::unsupportedReason(qint64 systemMajorVersion) const {
    // The first reason that applies is the one shown. An entry with a file of its own passes this
    // check, whatever its App Store record says.
    if (appStore && !appStore->isMac && release.file.isEmpty())
        return u"iPhone-/iPad-Apps benötigen einen Mac mit Apple Silicon"_s;
    // Only a lower major version is refused: 14 satisfies a requirement of 14.
    if (auto required = requiredMajorOS(); required && systemMajorVersion < *required)
        return u"Benötigt "_s + *release.minOS;
    if (appleSiliconOnly())
        return u"Benötigt einen Mac mit Apple Silicon"_s;
    return std::nullopt;
}

bool CatalogTool::isNewer(const InstalledApp &installed, const std::optional<QString> &build) const {
    // The version decides alone unless both are equal; a higher build never outweighs a lower
    // version.
    int versions = numericCompare(release.version, installed.version);
    if (versions != 0)
        return versions > 0;
    if (!build || installed.build.isEmpty())
        return false;
    auto offered = build->split(u'.', Qt::SkipEmptyParts);
    auto present = installed.build.split(u'.', Qt::SkipEmptyParts);
    // Builds with different numbers of parts are taken as different schemes: "1200" and "1.2.0"
    // have one and three, so neither counts as newer.
    if (offered.size() != present.size())
        return false;
    return numericCompare(*build, installed.build) > 0;
}
