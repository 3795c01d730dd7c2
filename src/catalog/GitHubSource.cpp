/*
 * Makes catalogue entries from the GitHub API's answers for a fixed list of projects and merges
 * them into the catalogue. For each project loadGitHub asks for the repository and then for its
 * latest release, both through askGitHub; repositoryOf and releaseOf decode the answers, and
 * entryFor joins them with the project's fixed names. The list leaves load as JSON, and merge
 * reads it back from JSON. The requests share a rate-limit mark in the response cache, checked
 * before a request and updated after an answer; without a response cache there is no such mark.
 */
#include "catalog/ByteCount.h"
#include "catalog/CatalogLog.h"
#include "catalog/Endpoints.h"
#include "catalog/Fetcher.h"
#include "catalog/JsonFields.h"
#include "catalog/NormalizedId.h"
#include "catalog/Sources.h"
#include "catalog/UrlPaths.h"
#include "platform/CacheFiles.h"
#include "platform/Errors.h"

#include <QJsonArray>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
struct GitHubSource {
    QString repo;
    QString name;
    QString appName;
};

// The maker's two apps published as GitHub releases.
const QList<GitHubSource> &githubSources() {
    // Static, so the references that loadGitHub holds while it is suspended in a request stay
    // valid.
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

// A page that is not a web address (file:, javascript:, another scheme) is never handed to the
// desktop: the repository's own address on the GitHub site stands in for it.
Repository repositoryOf(const QByteArray &body, const QString &repo) {
    JsonFields json(parseJson(body));
    QUrl page;
    try {
        // Caught here so that an unusable address costs only the link and not the whole entry.
        page = json.webPage(u"html_url");
    } catch (const ToolboxError &error) {
        qCInfo(catalogLog, "%s", qPrintable(error.message));
        page = QUrl(u"https://github.com/"_s + repo);
    }
    return {json.optionalString(u"description"), page};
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

// Without a release the entry still appears, with a dash as its version and no download.
CatalogTool entryFor(const GitHubSource &source, const Repository &repository,
                     const std::optional<LatestRelease> &latest) {
    CatalogTool tool;
    tool.id = normalizedID(source.name);
    // The notes are filled in below once a release is known; the host is not given and keeps its
    // default, GitHub.
    tool.hosted = HostedOrigin{source.repo, source.appName, repository.page, std::nullopt};
    tool.release.name = source.name;
    tool.release.tagline = repository.description;
    tool.release.notarized = false;
    if (!latest) {
        tool.release.version = u"\u2013"_s;
        return tool;
    }
    tool.hosted->notes = latest->body;
    // The tag "v1.4.2" becomes version "1.4.2"; a tag without the small v is taken as it is.
    tool.release.version = latest->tag.startsWith(u'v') ? latest->tag.mid(1) : latest->tag;
    // The first ten characters of an ISO 8601 timestamp are the day, without the time.
    if (latest->publishedAt)
        tool.release.date = latest->publishedAt->left(10);
    // The first match wins, in any letter case: "Kartenwerk-macOS.zip" fits, a .dmg or a zip
    // without "mac" in its name does not.
    auto asset = std::find_if(latest->assets.cbegin(), latest->assets.cend(), [](const Asset &candidate) {
        QString name = candidate.name.toLower();
        return name.contains(u"mac"_s) && name.endsWith(u".zip"_s);
    });
    if (asset != latest->assets.cend()) {
        QString digest;
        if (asset->digest && asset->digest->startsWith(u"sha256:"_s))
            digest = asset->digest->mid(7);
        tool.release.sha256 = digest;
        // The download address is set only together with a SHA-256 digest. Without one the entry
        // shows a size but has no file, and EntryRules::hasUpdate then reports no update for it.
        if (!digest.isEmpty())
            tool.release.file = asset->downloadUrl;
        tool.release.size = formatByteCount(asset->size);
    }
    return tool;
}
} // namespace

// Decodes given answers without any request. Id, name and app name come from the first project in
// the list, whichever repository the bytes describe, so that list must not be empty.
CatalogTool decodeGitHubAnswers(const QByteArray &repository,
                                const std::optional<QByteArray> &latestRelease) {
    std::optional<LatestRelease> latest;
    if (latestRelease)
        latest = releaseOf(*latestRelease);
    return entryFor(githubSources().first(), repositoryOf(repository, githubSources().first().repo), latest);
}

namespace {
// The key of the rate-limit mark; setting and asking must use the same one, or a block would go
// unnoticed.
const QString rateLimitService = u"github"_s;

// The optional token from the environment, sent only to the GitHub API.
Fetcher::Headers gitHubHeaders() {
    Fetcher::Headers headers;
    QByteArray token = qgetenv("GITHUB_TOKEN").trimmed();
    // Only printable ASCII without spaces passes, so a line break in the variable cannot end up in
    // the header. Any other token is ignored and the request goes out without one.
    bool plain = !token.isEmpty() && token.size() <= 1024 &&
                 std::all_of(token.cbegin(), token.cend(), [](char c) { return c > 0x20 && c < 0x7f; });
    if (plain)
        headers.append({"Authorization", "Bearer " + token});
    return headers;
}

// Notes when GitHub says the requests of this hour are used up (or asks to wait), so that no
// request goes out before the reset. A reset more than an hour away is taken as an hour.
void noteRateLimit(ResponseCache *cache, const Fetcher::Answer &answer) {
    if (!cache)
        return;
    QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime until;
    bool ok = false;
    qint64 retryAfter = answer.header("Retry-After").trimmed().toLongLong(&ok);
    // Retry-After counts only as a number of seconds with status 403 or 429; its date form fails
    // to parse and is passed over.
    if (ok && retryAfter > 0 && (answer.status == 403 || answer.status == 429))
        until = now.addSecs(retryAfter);
    qint64 remaining = answer.header("X-RateLimit-Remaining").trimmed().toLongLong(&ok);
    // A missing header also parses as 0, so without the check of ok every answer lacking it would
    // look like a used-up limit. When both headers apply, this time replaces the one from
    // Retry-After.
    if (ok && remaining <= 0) {
        qint64 reset = answer.header("X-RateLimit-Reset").trimmed().toLongLong(&ok);
        until = ok ? QDateTime::fromSecsSinceEpoch(reset, Qt::UTC) : now.addSecs(3600);
    }
    if (!until.isValid() || until <= now)
        return;
    // A reset 7200 seconds ahead is stored as 3600, so a wrong clock or header cannot block
    // requests for longer than an hour at a time.
    cache->setBlockedUntil(rateLimitService, std::min(until, now.addSecs(3600)));
}

QCoro::Task<QByteArray> askGitHub(Fetcher fetcher, QUrl url) {
    // The raw pointer stays valid across the wait because this coroutine's own copy of the fetcher
    // shares ownership of the cache.
    ResponseCache *cache = fetcher.responseCache();
    if (cache && cache->blockedUntil(rateLimitService))
        throw ToolboxError(u"GitHub-Anfragelimit erreicht."_s);
    Fetcher::Answer answer = co_await fetcher.request(url, gitHubHeaders());
    // Must come before the check, which throws for the very 403 and 429 answers that carry the
    // limit.
    noteRateLimit(cache, answer);
    Fetcher::check(answer);
    co_return answer.body;
}
} // namespace

QCoro::Task<std::optional<CatalogTools>> loadGitHub(Fetcher fetcher) {
    // While the limit is used up, the previous list stays and nothing is asked.
    if (auto *cache = fetcher.responseCache(); cache && cache->blockedUntil(rateLimitService))
        co_return std::nullopt;
    CatalogTools result;
    for (const auto &source : githubSources()) {
        QUrl repositoryUrl(Endpoints::gitHubApi() + u"/repos/"_s + source.repo, QUrl::StrictMode);
        // The API address can be overridden from the environment; one without a scheme gives a
        // relative URL and ends the load here.
        if (!repositoryUrl.isValid() || repositoryUrl.isRelative())
            co_return std::nullopt;
        Repository repository;
        try {
            repository = repositoryOf(co_await askGitHub(fetcher, repositoryUrl), source.repo);
        } catch (const std::exception &error) {
            qCInfo(catalogLog, "GitHub-Abfrage für %s fehlgeschlagen: %s", qPrintable(source.repo),
                   qPrintable(userFacingDescription(error)));
            // One unreadable repository gives up the whole list, since a shorter list would drop
            // that project's entry.
            co_return std::nullopt;
        }
        // Stays empty when the release cannot be loaded, for example on a 404 for a project
        // without releases; the entry is then made without it.
        std::optional<LatestRelease> latest;
        try {
            latest =
                releaseOf(co_await askGitHub(fetcher, appendingPath(repositoryUrl, u"releases/latest"_s)));
        } catch (const std::exception &error) {
            qCInfo(catalogLog, "Letzte Version von %s nicht geladen: %s", qPrintable(source.repo),
                   qPrintable(userFacingDescription(error)));
            // Blocked in the middle of the list: the previous list stays whole.
            if (auto *cache = fetcher.responseCache(); cache && cache->blockedUntil(rateLimitService))
                co_return std::nullopt;
        }
        result.append(entryFor(source, repository, latest));
    }
    co_return result;
}

namespace {
class GitHubReleasesSource final : public CatalogSource {
public:
    QString name() const override { return u"gitHub"_s; }
    QString cacheFile() const override { return CacheFiles::gitHub; }
    QCoro::Task<std::optional<QJsonValue>> load(Fetcher fetcher, Context) const override {
        auto tools = co_await loadGitHub(fetcher);
        co_return loadedList(tools);
    }
    // An entry of its own unless the catalogue has one of that id already.
    void merge(const QJsonValue &loaded, Catalogue &catalogue) const override {
        // A copy from before the loop: loaded entries are compared with what other sources
        // supplied, not with each other.
        const CatalogTools before = catalogue.tools;
        for (const auto &tool : listFromJson<CatalogTool>(loaded)) {
            bool shadowed = std::any_of(before.cbegin(), before.cend(),
                                        [&](const CatalogTool &other) { return other.id == tool.id; });
            if (!shadowed)
                catalogue.tools.append(tool);
        }
    }
};
} // namespace

std::unique_ptr<const CatalogSource> gitHubSource() {
    return std::make_unique<GitHubReleasesSource>();
}
