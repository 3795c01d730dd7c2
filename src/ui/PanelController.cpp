#include "ui/PanelController.h"

#include "ui/FooterPresenter.h"

#include <QTimer>

using namespace Qt::StringLiterals;
using namespace RowPresenter;

namespace {
QString toneName(Tone tone) {
    switch (tone) {
    case Tone::accent:
        return u"accent"_s;
    case Tone::orange:
        return u"orange"_s;
    case Tone::tertiary:
        return u"tertiary"_s;
    }
    return {};
}

QString actionName(ActionKind kind) {
    static const char *const names[] = {"progress", "spinner",  "installed",  "install",
                                        "gitHub",   "appStore", "unavailable"};
    return QString::fromLatin1(names[int(kind)]);
}
} // namespace

PanelController::PanelController(ToolboxStore *store, AppUpdater *updater, QObject *parent)
    : QObject(parent), m_store(store), m_updater(updater), m_rows(new CatalogRows(this)) {
    for (auto signal :
         {&ToolboxStore::toolsChanged, &ToolboxStore::installedChanged, &ToolboxStore::appcastsChanged,
          &ToolboxStore::appStoreAppsChanged, &ToolboxStore::phasesChanged,
          &ToolboxStore::isRefreshingChanged, &ToolboxStore::lastCheckedChanged,
          &ToolboxStore::loadErrorChanged, &ToolboxStore::noticeChanged,
          &ToolboxStore::previousVersionsChanged, &ToolboxStore::iconFilesChanged})
        connect(store, signal, this, &PanelController::scheduleRebuild);
    connect(store, &ToolboxStore::installedChanged, this, [this] { m_iconFiles.clear(); });
    if (updater) {
        connect(updater, &AppUpdater::availableVersionChanged, this, &PanelController::scheduleRebuild);
        connect(updater, &AppUpdater::canCheckForUpdatesChanged, this, &PanelController::scheduleRebuild);
    }
    rebuild();
}

void PanelController::setSearch(const QString &value) {
    if (value == m_search)
        return;
    m_search = value;
    rebuild();
}

QString PanelController::contentName() const {
    if (m_retrying && m_store->tools().isEmpty())
        return u"loading"_s;
    switch (PanelPresenter::content(*m_store, filtered())) {
    case PanelPresenter::Content::loading:
        return u"loading"_s;
    case PanelPresenter::Content::unavailable:
        return u"unavailable"_s;
    case PanelPresenter::Content::noMatch:
        return u"noMatch"_s;
    case PanelPresenter::Content::list:
        return u"list"_s;
    }
    return {};
}

QString PanelController::placeholderText() const {
    return PanelPresenter::placeholderText(*m_store, PanelPresenter::content(*m_store, filtered()), m_search);
}

QString PanelController::selfUpdateNote() const {
    return PanelPresenter::selfUpdateNote(m_updater && m_updater->controller()->updater()->isStarted())
        .value_or(QString());
}

QString PanelController::footerLeft() const {
    return FooterPresenter::leftText(*m_store);
}

int PanelController::pendingCount() const {
    return int(FooterPresenter::pendingCount(*m_store, !selfUpdateVersion().isEmpty()));
}

QString PanelController::footerRight() const {
    return FooterPresenter::rightText(pendingCount());
}

void PanelController::setShown(bool shown) {
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (shown && m_stale)
        rebuild();
    else
        Q_EMIT changed();
}

void PanelController::scheduleRebuild() {
    if (!m_shown) {
        m_stale = true;
        Q_EMIT changed();
        return;
    }
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildPending)
            rebuild();
    });
}

void PanelController::rebuild() {
    m_rebuildPending = false;
    m_stale = false;
    QList<QVariantMap> items;
    auto sections = SectionPresenter::split(*m_store, filtered());
    if (!sections.installed.isEmpty()) {
        items.append({{u"kind"_s, u"section"_s},
                      {u"title"_s, u"INSTALLIERT"_s},
                      {u"count"_s, int(sections.installed.size())},
                      {u"showUpdateAll"_s, PanelPresenter::offersUpdateAll(sections.updatable)}});
        for (const CatalogTool &tool : sections.installed)
            items.append(rowItem(tool));
    }
    if (!sections.available.isEmpty()) {
        items.append({{u"kind"_s, u"section"_s},
                      {u"title"_s, u"VERFÜGBAR"_s},
                      {u"count"_s, int(sections.available.size())},
                      {u"showUpdateAll"_s, false}});
        for (const CatalogTool &tool : sections.available)
            items.append(rowItem(tool));
    }
    m_rows->assign(std::move(items));
    Q_EMIT changed();
}

QVariantMap PanelController::rowItem(const CatalogTool &tool) const {
    const ToolboxStore &store = *m_store;
    QVariantMap item{{u"kind"_s, u"row"_s},
                     {u"id"_s, tool.id},
                     {u"name"_s, tool.release.name},
                     {u"version"_s, version(store, tool).value_or(QString())},
                     {u"badge"_s, sourceBadge(store, tool).value_or(QString())},
                     {u"summary"_s, summary(tool).value_or(QString())},
                     {u"letter"_s, tool.release.name.left(1)},
                     {u"expanded"_s, m_expanded == tool.id},
                     {u"installed"_s, store.installed().contains(tool.id)},
                     {u"accessibleName"_s, accessibleName(store, tool)}};
    if (auto line = status(store, tool)) {
        item.insert(u"statusText"_s, line->text);
        item.insert(u"statusTone"_s, toneName(line->tone));
    }
    Actions offered = actions(store, tool);
    item.insert(u"actionKind"_s, actionName(offered.kind));
    item.insert(u"progress"_s, offered.progress);
    if (offered.button) {
        item.insert(u"buttonTitle"_s, offered.button->title);
        item.insert(u"buttonCommand"_s, int(offered.button->command));
        item.insert(u"buttonProminent"_s, offered.button->prominent);
        item.insert(u"buttonTooltip"_s, offered.button->tooltip);
    }
    QVariantList menu;
    for (const MenuItem &entry : offered.menu)
        menu.append(QVariantMap{{u"title"_s, entry.title},
                                {u"command"_s, int(entry.command)},
                                {u"destructive"_s, entry.destructive},
                                {u"separator"_s, entry.command == Command::separator}});
    item.insert(u"menu"_s, menu);
    // Only the open row and those opened before carry their details, so that closing animates
    // with the content still there; rows never opened skip that work.
    if (m_expanded == tool.id || m_collapsing.contains(tool.id)) {
        QVariantList grid;
        for (const Detail &detail : details(store, tool))
            grid.append(QVariantMap{{u"label"_s, detail.label}, {u"value"_s, detail.value}});
        item.insert(u"details"_s, grid);
        ReleaseNotes notes = store.releaseNotes(tool);
        item.insert(u"notesText"_s, notes.text.value_or(QString()));
        item.insert(u"notesURL"_s, notes.url ? notes.url->toString() : QString());
    }
    if (m_confirm && m_confirm->id == tool.id) {
        Confirmation bar = confirmation(store, tool, m_confirm->kind);
        item.insert(u"hasConfirm"_s, true);
        item.insert(u"confirmMessage"_s, bar.message);
        item.insert(u"confirmButton"_s, bar.button);
        item.insert(u"confirmDestructive"_s, bar.destructive);
    }
    QString icon;
    if (auto copy = store.installed().constFind(tool.id); copy != store.installed().constEnd()) {
        QString bundle = copy->url.toLocalFile();
        auto cached = m_iconFiles.constFind(bundle);
        if (cached == m_iconFiles.constEnd()) {
            auto file = installedIconFile(bundle);
            cached = m_iconFiles.insert(bundle, file ? QUrl::fromLocalFile(*file).toString() : QString());
        }
        // Without an icon of its own, the desktop's generic application icon (the view draws the
        // letter tile when the icon theme has none either).
        icon = cached->isEmpty() ? u"image://symbol/theme:application-x-executable"_s : *cached;
    } else if (auto remote = store.iconURL(tool)) {
        // The kept copy when there is one; otherwise the view asks the server itself.
        auto kept = store.iconFiles().constFind(*remote);
        icon =
            kept != store.iconFiles().constEnd() ? QUrl::fromLocalFile(*kept).toString() : remote->toString();
    }
    item.insert(u"iconSource"_s, icon);
    return item;
}

std::optional<CatalogTool> PanelController::tool(const QString &id) const {
    for (const CatalogTool &entry : m_store->tools())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

void PanelController::refresh() {
    if (!m_store->isRefreshing())
        m_store->refresh();
}

void PanelController::retry() {
    m_retrying = true;
    QTimer::singleShot(700, this, [this] {
        m_retrying = false;
        rebuild();
    });
    refresh();
    rebuild();
}

int PanelController::nextRow(int from, int step) const {
    const auto &items = m_rows->all();
    if (step == 0)
        return -1;
    for (qsizetype at = from + step; at >= 0 && at < items.size(); at += step)
        if (items.at(at).value(u"kind"_s) == u"row"_s)
            return int(at);
    return -1;
}

QString PanelController::idAt(int index) const {
    if (index < 0 || index >= m_rows->all().size())
        return {};
    return m_rows->all().at(index).value(u"id"_s).toString();
}

void PanelController::activate(const QString &id) {
    auto entry = tool(id);
    if (!entry)
        return;
    if (auto button = actions(*m_store, *entry).button)
        perform(id, int(button->command));
}

void PanelController::rescan() {
    m_store->rescan();
}

void PanelController::checkForSelfUpdates() {
    if (m_updater)
        m_updater->checkForUpdates();
}

void PanelController::toggle(const QString &id) {
    if (m_expanded)
        m_collapsing.insert(*m_expanded);
    m_expanded = m_expanded == id ? std::nullopt : std::optional(id);
    rebuild();
}

void PanelController::openPage(const std::optional<QUrl> &url) {
    if (url)
        m_store->openPage(*url);
}

void PanelController::perform(const QString &id, int command) {
    auto entry = tool(id);
    if (!entry)
        return;
    switch (Command(command)) {
    case Command::open:
        m_store->open(*entry);
        break;
    case Command::reveal:
        m_store->reveal(*entry);
        break;
    case Command::update:
        requestUpdate(*entry);
        break;
    case Command::openAppStore:
        openPage(entry->appStore ? std::optional(entry->appStore->storeURL()) : std::nullopt);
        break;
    case Command::openGitHub:
        openPage(entry->github ? std::optional(entry->github->pageURL) : std::nullopt);
        break;
    case Command::install:
        m_store->install(*entry);
        break;
    case Command::uninstall:
        m_confirm = Confirm{id, ConfirmKind::uninstall};
        rebuild();
        break;
    case Command::rollback:
        requestRollback(*entry);
        break;
    case Command::separator:
        break;
    }
}

void PanelController::cancelDownload(const QString &id) {
    if (auto entry = tool(id))
        m_store->cancel(*entry);
}

void PanelController::openInstalled(const QString &id) {
    if (auto entry = tool(id); entry && m_store->installed().contains(id))
        m_store->open(*entry);
}

void PanelController::requestUpdate(const CatalogTool &tool) {
    if (m_store->runningApp(tool)) {
        m_confirm = Confirm{tool.id, ConfirmKind::update};
        rebuild();
        return;
    }
    m_store->install(tool);
}

void PanelController::requestRollback(const CatalogTool &tool) {
    if (m_store->runningApp(tool)) {
        m_confirm = Confirm{tool.id, ConfirmKind::rollback};
        rebuild();
        return;
    }
    m_store->rollback(tool);
}

void PanelController::confirmPending() {
    std::optional<ConfirmKind> kind;
    std::optional<CatalogTool> entry;
    if (m_confirm) {
        kind = m_confirm->kind;
        entry = tool(m_confirm->id);
    }
    m_confirm.reset();
    rebuild();
    if (!entry)
        return;
    if (kind == ConfirmKind::uninstall)
        m_store->uninstall(*entry);
    else if (kind == ConfirmKind::rollback)
        m_store->rollback(*entry);
    else
        m_store->install(*entry);
}

void PanelController::cancelConfirm() {
    m_confirm.reset();
    rebuild();
}

void PanelController::updateAllInstalled() {
    updateAll(SectionPresenter::split(*m_store, filtered()).updatable);
}

QCoro::Task<> PanelController::updateAll(CatalogTools tools) {
    CatalogTools running;
    for (const CatalogTool &entry : tools)
        if (m_store->runningApp(entry))
            running.append(entry);
    QPointer<ToolboxStore> store(m_store);
    for (const CatalogTool &entry : tools) {
        if (running.contains(entry))
            continue;
        co_await store->install(entry);
        if (!store)
            co_return;
    }
    if (auto text = PanelPresenter::runningNotice(running))
        store->show(*text, false);
}
