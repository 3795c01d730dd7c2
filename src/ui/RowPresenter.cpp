#include "ui/RowPresenter.h"

#include "catalog/AppSummaries.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace RowPresenter {

QString remoteVersion(const ToolboxStore &store, const CatalogTool &tool) {
    if (store.usesAppStore(tool) && tool.appStore)
        return tool.appStore->version;
    return tool.release.version;
}

std::optional<QString> version(const ToolboxStore &store, const CatalogTool &tool) {
    auto copy = store.installed().constFind(tool.id);
    if (copy != store.installed().constEnd())
        return copy->version;
    QString remote = remoteVersion(store, tool);
    if (remote == u"\u2013"_s)
        return std::nullopt;
    return remote;
}

std::optional<Status> status(const ToolboxStore &store, const CatalogTool &tool) {
    auto phase = store.phases().constFind(tool.id);
    if (phase != store.phases().constEnd()) {
        switch (phase->kind) {
        case Phase::Kind::downloading: {
            auto percent = qint64(std::floor(phase->fraction * 100));
            return Status{u"Wird geladen … "_s + QString::number(percent) + u" %"_s, Tone::accent};
        }
        case Phase::Kind::verifying:
            return Status{u"Wird geprüft …"_s, Tone::accent};
        case Phase::Kind::installing:
            return Status{u"Wird installiert …"_s, Tone::accent};
        }
    }
    bool installed = store.installed().contains(tool.id);
    if (installed && store.hasUpdate(tool))
        return Status{u"Update auf "_s + remoteVersion(store, tool) + u" verfügbar"_s, Tone::accent};
    if (!installed) {
        if (auto reason = tool.unsupportedReason())
            return Status{*reason, Tone::orange};
        if (tool.github && tool.release.file.isEmpty())
            return Status{u"Kein macOS-Download – Anleitung auf GitHub"_s, Tone::tertiary};
    }
    return std::nullopt;
}

std::optional<QString> sourceBadge(const ToolboxStore &store, const CatalogTool &tool) {
    if (store.usesAppStore(tool))
        return u"App Store"_s;
    if (tool.release.file.isEmpty() && tool.appStore)
        return u"App Store"_s;
    if (tool.github)
        return u"GitHub"_s;
    return std::nullopt;
}

std::optional<QString> summary(const CatalogTool &tool) {
    if (auto line = appSummary(tool.id))
        return line;
    return tool.release.tagline;
}

} // namespace RowPresenter
