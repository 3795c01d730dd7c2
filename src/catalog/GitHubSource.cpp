#include "catalog/ByteCount.h"
#include "catalog/Endpoints.h"
#include "catalog/JsonFields.h"
#include "catalog/NormalizedId.h"
#include "catalog/Sources.h"
#include "catalog/UrlPaths.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {
struct GitHubSource {
    QString repo;
    QString name;
    QString appName;
};

// The maker's two apps published as GitHub releases.
const QList<GitHubSource> &githubSources() {
    static const QList<GitHubSource> sources{
        {u"quenlor/kartenwerk"_s, u"Kartenwerk"_s, u"Kartenwerk"_s},
        {u"quenlor/farbfinder"_s, u"Farbfinder"_s, u"Farbfinder"_s},
    };
    return sources;
}

struct Repository {
    std::optional<QString> description;
    QUrl page;
};

struct Asset {
    QString name;
    QString downloadUrl;
    qint64 size = 0;
    std::optional<QString> digest;
};

struct LatestRelease {
    QString tag;
    std::optional<QString> publishedAt;
    std::optional<QString> body;
    QList<Asset> assets;
};

Repository repositoryOf(const QByteArray &body) {
    JsonFields json(parseJson(body));
    return {json.optionalString(u"description"), json.url(u"html_url")};
}

LatestRelease releaseOf(const QByteArray &body) {
    JsonFields json(parseJson(body));
    LatestRelease release{
        json.string(u"tag_name"), json.optionalString(u"published_at"), json.optionalString(u"body"), {}};
    for (const auto &value : json.array(u"assets")) {
        JsonFields asset(value);
        release.assets.append({asset.string(u"name"), asset.string(u"browser_download_url"),
                               asset.integer(u"size"), asset.optionalString(u"digest")});
    }
    return release;
}

CatalogTool entryFor(const GitHubSource &source, const Repository &repository,
                     const std::optional<LatestRelease> &latest) {
    CatalogTool tool;
    tool.id = normalizedID(source.name);
    tool.github = GitHubInfo{source.repo, source.appName, repository.page, std::nullopt};
    tool.release.name = source.name;
    tool.release.tagline = repository.description;
    tool.release.notarized = false;
    if (!latest) {
        tool.release.version = u"\u2013"_s;
        return tool;
    }
    tool.github->notes = latest->body;
    tool.release.version = latest->tag.startsWith(u'v') ? latest->tag.mid(1) : latest->tag;
    if (latest->publishedAt)
        tool.release.date = latest->publishedAt->left(10);
    auto asset = std::find_if(latest->assets.cbegin(), latest->assets.cend(), [](const Asset &candidate) {
        QString name = candidate.name.toLower();
        return name.contains(u"mac"_s) && name.endsWith(u".zip"_s);
    });
    if (asset != latest->assets.cend()) {
        QString digest;
        if (asset->digest && asset->digest->startsWith(u"sha256:"_s))
            digest = asset->digest->mid(7);
        tool.release.sha256 = digest;
        if (!digest.isEmpty())
            tool.release.file = asset->downloadUrl;
        tool.release.size = formatByteCount(asset->size);
    }
    return tool;
}
} // namespace

CatalogTool decodeGitHubAnswers(const QByteArray &repository,
                                const std::optional<QByteArray> &latestRelease) {
    std::optional<LatestRelease> latest;
    if (latestRelease)
        latest = releaseOf(*latestRelease);
    return entryFor(githubSources().first(), repositoryOf(repository), latest);
}

QCoro::Task<std::optional<CatalogTools>> loadGitHub(Fetcher fetcher) {
    CatalogTools result;
    for (const auto &source : githubSources()) {
        QUrl repositoryUrl(Endpoints::gitHubApi() + u"/repos/"_s + source.repo, QUrl::StrictMode);
        if (!repositoryUrl.isValid() || repositoryUrl.isRelative())
            co_return std::nullopt;
        Repository repository;
        try {
            repository = repositoryOf(co_await fetcher.fetch(repositoryUrl));
        } catch (const std::exception &) {
            co_return std::nullopt;
        }
        std::optional<LatestRelease> latest;
        try {
            latest = releaseOf(co_await fetcher.fetch(appendingPath(repositoryUrl, u"releases/latest"_s)));
        } catch (const std::exception &) {
        }
        result.append(entryFor(source, repository, latest));
    }
    co_return result;
}
