/*
 * Picks each service address from an environment variable or else from the build settings.
 * selfFeed() first derives a default from the default source when the build names no feed.
 */
#include "catalog/Endpoints.h"

#include "BuildConfig.h"

using namespace Qt::StringLiterals;

namespace {
QString overridden(const char *variable, const QString &built) {
    // A variable that is set but empty counts as unset.
    QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? built : value;
}
} // namespace

QString Endpoints::appStoreLookup() {
    return overridden("TOOLBOX_APPSTORE_LOOKUP_URL", BuildConfig::appStoreLookupUrl());
}

QString Endpoints::gitHubApi() {
    return overridden("TOOLBOX_GITHUB_API_URL", BuildConfig::gitHubApiUrl());
}

QString Endpoints::selfFeed() {
    QString built = BuildConfig::selfFeedUrl();
    if (built.isEmpty()) {
        built = BuildConfig::defaultSource();
        // The path is appended as plain text, so the source must end in exactly the slash added
        // here.
        if (!built.endsWith(u'/'))
            built += u'/';
        built += u"appcast/quenlortoolbox.xml"_s;
    }
    return overridden("TOOLBOX_SELF_FEED_URL", built);
}
