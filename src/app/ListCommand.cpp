#include "app/CommandLine.h"
#include "store/ToolboxStore.h"
#include "ui/FooterPresenter.h"
#include "ui/RowPresenter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {
QJsonValue orNull(const std::optional<QString> &text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

QJsonValue orNull(const std::optional<QUrl> &url) {
    return url ? QJsonValue(url->toString(QUrl::FullyEncoded)) : QJsonValue();
}

QJsonObject entryJson(const ToolboxStore &store, const CatalogTool &tool) {
    auto status = RowPresenter::status(store, tool);
    auto notes = store.releaseNotes(tool);
    QJsonValue installed;
    if (auto copy = store.installed().constFind(tool.id); copy != store.installed().constEnd())
        installed = QJsonObject{{u"path"_s, copy->url.toLocalFile()},
                                {u"version"_s, copy->version},
                                {u"build"_s, copy->build},
                                {u"bundleID"_s, orNull(copy->bundleID)},
                                {u"fromAppStore"_s, copy->fromAppStore}};
    return QJsonObject{
        {u"id"_s, tool.id},
        {u"name"_s, tool.release.name},
        {u"version"_s, tool.release.version},
        {u"build"_s, orNull(store.availableBuild(tool))},
        {u"summary"_s, orNull(RowPresenter::summary(tool))},
        {u"badge"_s, orNull(RowPresenter::sourceBadge(store, tool))},
        {u"status"_s, status ? QJsonValue(status->text) : QJsonValue()},
        {u"usesAppStore"_s, store.usesAppStore(tool)},
        {u"hasUpdate"_s, store.hasUpdate(tool)},
        {u"unsupportedReason"_s, orNull(tool.unsupportedReason())},
        {u"installed"_s, installed},
        {u"iconURL"_s, orNull(store.iconURL(tool))},
        {u"releaseNotes"_s, QJsonObject{{u"text"_s, orNull(notes.text)}, {u"url"_s, orNull(notes.url)}}},
    };
}

void printJson(const ToolboxStore &store, QTextStream &out) {
    QJsonArray tools;
    for (const auto &tool : store.tools())
        tools.append(entryJson(store, tool));
    QJsonValue lastChecked;
    if (store.lastChecked())
        lastChecked = store.lastChecked()->toUTC().toString(Qt::ISODate);
    QJsonObject document{{u"lastChecked"_s, lastChecked},
                         {u"loadError"_s, orNull(store.loadError())},
                         {u"updateCount"_s, store.updates().size()},
                         {u"tools"_s, tools}};
    out << QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

QString padded(const QString &text, qsizetype width) {
    return text + QString(width - text.size(), u' ');
}

void printSection(const ToolboxStore &store, const QString &title, const CatalogTools &entries,
                  QTextStream &out) {
    if (entries.isEmpty())
        return;
    out << title.toUpper() << u' ' << entries.size() << u'\n';
    qsizetype nameWidth = 0, idWidth = 0, versionWidth = 0;
    for (const auto &tool : entries) {
        nameWidth = std::max(nameWidth, tool.release.name.size());
        idWidth = std::max(idWidth, tool.id.size());
        versionWidth = std::max(versionWidth, RowPresenter::version(store, tool).value_or(QString()).size());
    }
    for (const auto &tool : entries) {
        // The id is what every other command takes.
        QString line = u"  "_s + padded(tool.release.name, nameWidth) + u"  "_s + padded(tool.id, idWidth) +
                       u"  "_s + padded(RowPresenter::version(store, tool).value_or(QString()), versionWidth);
        if (auto badge = RowPresenter::sourceBadge(store, tool))
            line += u"  ["_s + *badge + u']';
        if (auto status = RowPresenter::status(store, tool))
            line += u"  "_s + status->text;
        out << line.trimmed().prepend(u"  "_s) << u'\n';
    }
}

void printText(const ToolboxStore &store, QTextStream &out) {
    auto sections = SectionPresenter::split(store, store.tools());
    printSection(store, u"Installiert"_s, sections.installed, out);
    printSection(store, u"Verfügbar"_s, sections.available, out);
    out << FooterPresenter::leftText(store) << u" · "_s
        << FooterPresenter::rightText(FooterPresenter::pendingCount(store, false)) << u'\n';
}
} // namespace

int CommandLine::list(const QStringList &options, QTextStream &out, QTextStream &err) {
    bool json = false, offline = false, ids = false;
    for (const auto &option : options) {
        if (option == u"--json"_s)
            json = true;
        else if (option == u"--ids"_s)
            ids = true;
        else if (option == u"--offline"_s)
            offline = true;
        else {
            err << u"Unbekannte Option „"_s << option << u"“.\n"_s << usageText();
            return usage;
        }
    }
    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
    if (!offline)
        QCoro::waitFor(store.refresh());
    if (!offline && store.loadError()) {
        err << *store.loadError() << u'\n';
        err.flush();
    }
    // The shell completions read the ids, one a line.
    if (ids)
        for (const auto &tool : store.tools())
            out << tool.id << u'\n';
    else
        json ? printJson(store, out) : printText(store, out);
    return !offline && store.loadError() ? failed : success;
}
