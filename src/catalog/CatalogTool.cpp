#include "catalog/CatalogTool.h"

#include "catalog/JsonFields.h"
#include "catalog/NumericCompare.h"
#include "catalog/UrlPaths.h"
#include "platform/Errors.h"
#include "platform/SystemVersion.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

CatalogTool CatalogTool::fromJson(const QJsonValue &value) {
    JsonFields json(value);
    CatalogTool tool;
    tool.id = json.string(u"id");
    tool.release = Release::fromJson(json.object(u"release"));
    if (auto store = json.optionalObject(u"appStore"))
        tool.appStore = AppStoreApp::fromJson(*store);
    if (auto origin = json.optionalObject(u"github"))
        tool.github = GitHubInfo::fromJson(*origin);
    return tool;
}

QJsonObject CatalogTool::toJson() const {
    QJsonObject object{{u"id"_s, id}, {u"release"_s, release.toJson()}};
    if (appStore)
        object.insert(u"appStore"_s, appStore->toJson());
    if (github)
        object.insert(u"github"_s, github->toJson());
    return object;
}

std::optional<QUrl> CatalogTool::downloadURL(const std::optional<QUrl> &base) const {
    const QString &file = release.file;
    if (file.startsWith(u"https://"_s)) {
        QUrl url(file, QUrl::StrictMode);
        return url.isValid() ? std::optional(url) : std::nullopt;
    }
    if (file.contains(u".."_s) || !base)
        return std::nullopt;
    return appendingPath(*base, file);
}

QString CatalogTool::appName() const {
    if (github)
        return github->appName;
    if (release.file.isEmpty())
        return release.name;
    QString component = release.file.mid(release.file.lastIndexOf(u'/') + 1);
    qsizetype end = component.size();
    for (QChar stop : {u'-', u'.'}) {
        qsizetype at = component.indexOf(stop);
        if (at >= 0)
            end = std::min(end, at);
    }
    return component.left(end);
}

std::optional<qint64> CatalogTool::requiredMajorOS() const {
    if (!release.minOS)
        return std::nullopt;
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
    return arch.contains(u"apple silicon"_s) && !arch.contains(u"universal"_s) && !arch.contains(u"intel"_s);
}

std::optional<QString> CatalogTool::unsupportedReason() const {
    return unsupportedReason(SystemVersion::major());
}

std::optional<QString> CatalogTool::unsupportedReason(qint64 systemMajorVersion) const {
    if (appStore && !appStore->isMac && release.file.isEmpty())
        return u"iPhone-/iPad-Apps benötigen einen Mac mit Apple Silicon"_s;
    if (auto required = requiredMajorOS(); required && systemMajorVersion < *required)
        return u"Benötigt "_s + *release.minOS;
    if (appleSiliconOnly())
        return u"Benötigt einen Mac mit Apple Silicon"_s;
    return std::nullopt;
}

bool CatalogTool::isNewer(const InstalledApp &installed, const std::optional<QString> &build) const {
    int versions = numericCompare(release.version, installed.version);
    if (versions != 0)
        return versions > 0;
    if (!build || installed.build.isEmpty())
        return false;
    auto offered = build->split(u'.', Qt::SkipEmptyParts);
    auto present = installed.build.split(u'.', Qt::SkipEmptyParts);
    if (offered.size() != present.size())
        return false;
    return numericCompare(*build, installed.build) > 0;
}
