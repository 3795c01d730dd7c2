#pragma once

#include <QString>

// Addresses of outside services: the build setting, unless the environment overrides it (for
// sandboxes and tests).
namespace Endpoints {
QString appStoreLookup(); // TOOLBOX_APPSTORE_LOOKUP_URL
QString gitHubApi();      // TOOLBOX_GITHUB_API_URL
QString selfFeed();       // TOOLBOX_SELF_FEED_URL; default: the toolbox's update feed on the default source
} // namespace Endpoints
