#include "ui/PanelController.h"

#include "catalog/SourceTraits.h"
#include "ui/EngineControllers.h"
#include "ui/FooterPresenter.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace RowPresenter;

namespace {
// An icon file as the views' icon images name it (ui/IconImages): read by the decoder of the
// format its contents name, never by asking every image plugin.
QString iconImage(const QString &file) {
    return u"image://icon/"_s + QString::fromLatin1(QUrl::toPercentEncoding(file));
}

QString toneName(Tone tone) {
    switch (tone) {
    case Tone::accent:
        return u"accent"_s;
    case Tone::orange:
        return u"orange"_s;
    case Tone::tertiary:
        return u"tertiary"_s;
    }
    // Reached only by a value outside the enumeration; with no default above, the compiler can
    // warn about a tone without a name.
    return {};
}

QString actionName(ActionKind kind) {
    switch (kind) {
    case ActionKind::progress:
        return u"progress"_s;
    case ActionKind::spinner:
        return u"spinner"_s;
    case ActionKind::installed:
        return u"installed"_s;
    case ActionKind::install:
        return u"install"_s;
    case ActionKind::projectPage:
        return u"projectPage"_s;
    case ActionKind::appStore:
        return u"appStore"_s;
    case ActionKind::unavailable:
        return u"unavailable"_s;
    }
    return {};
}
} // namespace

PanelController::PanelController(ToolboxStore *store, AppUpdater *updater, Shown shown, QObject *parent)
    : QObject(parent), m_store(store), m_updater(updater), m_rows(new CatalogRows(this)),
      m_shown(shown == Shown::yes), m_stale(shown == Shown::no) {
    for (auto signal :
         {&ToolboxStore::toolsChanged, &ToolboxStore::installedChanged, &ToolboxStore::appcastsChanged,
          &ToolboxStore::previousVersionsChanged, &ToolboxStore::iconFilesChanged})
        connect(store, signal, this, &PanelController::scheduleRebuild);
    for (auto signal : {&ToolboxStore::isRefreshingChanged, &ToolboxStore::lastCheckedChanged,
                        &ToolboxStore::loadErrorChanged, &ToolboxStore::noticeChanged})
        connect(store, signal, this, &PanelController::schedulePublish);
    connect(store, &ToolboxStore::phasesChanged, this, &PanelController::schedulePhaseRows);
    connect(store, &ToolboxStore::installedChanged, this, [this] { m_iconFiles.clear(); });
    if (updater) {
        connect(updater, &AppUpdater::availableVersionChanged, this, &PanelController::scheduleRebuild);
        connect(updater, &AppUpdater::canCheckForUpdatesChanged, this, &PanelController::scheduleRebuild);
    }
    m_trayState = trayState();
    m_notifier.emplace(this);
    if (m_shown)
        rebuild();
    else
        publish();
}

PanelController *PanelController::create(QQmlEngine *engine, QJSEngine *) {
    return EngineControllers::handedOver<PanelController>(engine);
}

void PanelController::publish() {
    m_publishPending = false;
    if (!m_notifier)
        return;
    m_notifier->update();
    if (auto now = trayState(); now != m_trayState) {
        m_trayState = now;
        Q_EMIT trayStateChanged();
    }
}

int PanelController::doubleClickInterval() {
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void PanelController::setSearch(const QString &value) {
    if (value == m_search)
        return;
    m_search = value;
    rebuild();
}

PanelController::Content PanelController::content() const {
    // After retry() an empty list shows as loading for a moment, even when the new attempt fails
    // at once.
    if (m_retrying && m_store->tools().isEmpty())
        return Content::Loading;
    switch (PanelPresenter::content(*m_store, filtered())) {
    case PanelPresenter::Content::loading:
        return Content::Loading;
    case PanelPresenter::Content::unavailable:
        return Content::Unavailable;
    case PanelPresenter::Content::noMatch:
        return Content::NoMatch;
    case PanelPresenter::Content::list:
        return Content::List;
    }
    return Content::Loading;
}

QString PanelController::placeholderText() const {
    return PanelPresenter::placeholderText(*m_store, PanelPresenter::content(*m_store, filtered()), m_search);
}

QString PanelController::selfUpdateNote() const {
    // Without an updater this asks for the note of one that has not started.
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
    // Catches up on what changed while hidden. rebuild() publishes by itself, hence the else.
    if (shown && m_stale)
        rebuild();
    else
        publish();
}

void PanelController::scheduleRebuild() {
    if (!m_shown) {
        m_stale = true;
        publish();
        return;
    }
    m_phasesOnly = false;
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildPending)
            m_phasesOnly ? rebuildPhaseRows() : rebuild();
    });
}

void PanelController::schedulePublish() {
    if (m_publishPending)
        return;
    m_publishPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_publishPending)
            publish();
    });
}

void PanelController::schedulePhaseRows() {
    if (m_rebuildPending || !m_shown) {
        // What is due covers it (a closed panel is stale already or is marked so).
        if (!m_shown) {
            m_stale = true;
            publish();
        }
        return;
    }
    scheduleRebuild();
    m_phasesOnly = true;
}

void PanelController::rebuild() {
    m_rebuildPending = false;
    m_stale = false;
    m_shownPhases = m_store->phases();
    QList<CatalogRow> rows;
    auto sections = SectionPresenter::split(*m_store, filtered());
    for (const CatalogTool &tool : sections.installed)
        rows.append(rowItem(tool, u"installed"_s));
    for (const CatalogTool &tool : sections.available)
        rows.append(rowItem(tool, u"available"_s));
    m_rows->assign(std::move(rows), PanelPresenter::offersUpdateAll(sections.updatable));
    publish();
}

void PanelController::rebuildPhaseRows() {
    m_rebuildPending = false;
    // A phase decides nothing but its own row's status and actions: not the section, the order
    // or another row.
    const PhaseMap &now = m_store->phases();
    QSet<QString> changed;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (auto was = m_shownPhases.constFind(it.key()); was == m_shownPhases.constEnd() || *was != *it)
            changed.insert(it.key());
    for (auto it = m_shownPhases.begin(); it != m_shownPhases.end(); ++it)
        if (!now.contains(it.key()))
            changed.insert(it.key());
    m_shownPhases = now;
    for (qsizetype i = 0; i < m_rows->all().size() && !changed.isEmpty(); ++i) {
        const CatalogRow &shown = m_rows->all().at(i);
        if (!changed.remove(shown.toolId))
            continue;
        if (auto entry = tool(shown.toolId))
            m_rows->update(i, rowItem(*entry, QString(shown.section)));
    }
    publish();
}

CatalogRow PanelController::rowItem(const CatalogTool &tool, const QString &section) const {
    const ToolboxStore &store = *m_store;
    CatalogRow item{.section = section,
                    .toolId = tool.id,
                    .name = tool.release.name,
                    .version = version(store, tool).value_or(QString()),
                    .badge = sourceBadge(store, tool).value_or(QString()),
                    .summary = summary(tool).value_or(QString()),
                    .letter = tool.release.name.left(1),
                    .accessibleName = accessibleName(store, tool),
                    .expanded = m_expanded == tool.id,
                    .installed = store.installed().contains(tool.id)};
    if (auto line = status(store, tool)) {
        item.statusText = line->text;
        item.statusTone = toneName(line->tone);
    }
    Actions offered = actions(store, tool);
    item.actionKind = actionName(offered.kind);
    item.progress = offered.progress;
    if (offered.button) {
        item.buttonTitle = offered.button->title;
        item.buttonCommand = int(offered.button->command);
        item.buttonProminent = offered.button->prominent;
        item.buttonTooltip = offered.button->tooltip;
    }
    for (const MenuItem &entry : offered.menu)
        item.menu.append(QVariantMap{{u"title"_s, entry.title},
                                     {u"command"_s, int(entry.command)},
                                     {u"destructive"_s, entry.destructive},
                                     {u"separator"_s, entry.command == Command::separator},
                                     {u"toolId"_s, tool.id}});
    // Only the open row and those opened before carry their details, so that closing animates
    // with the content still there; rows never opened skip that work.
    if (m_expanded == tool.id || m_collapsing.contains(tool.id)) {
        for (const Detail &detail : details(store, tool))
            item.details.append(QVariantMap{{u"label"_s, detail.label}, {u"value"_s, detail.value}});
        ReleaseNotes notes = store.releaseNotes(tool);
        item.notesText = notes.text.value_or(QString());
        item.notesURL = notes.url ? notes.url->toString() : QString();
    }
    if (m_confirm && m_confirm->id == tool.id) {
        Confirmation bar = confirmation(store, tool, m_confirm->kind);
        item.hasConfirm = true;
        item.confirmMessage = bar.message;
        item.confirmButton = bar.button;
        item.confirmDestructive = bar.destructive;
    }
    QString icon;
    if (auto copy = store.installed().constFind(tool.id); copy != store.installed().constEnd()) {
        QString bundle = copy->url.toLocalFile();
        auto cached = m_iconFiles.constFind(bundle);
        if (cached == m_iconFiles.constEnd()) {
            auto file = installedIconFile(bundle);
            cached = m_iconFiles.insert(bundle, file ? iconImage(*file) : QString());
        }
        // Without an icon of its own, the desktop's generic application icon (the view draws the
        // letter tile when the icon theme has none either).
        icon = cached->isEmpty() ? u"image://symbol/theme:application-x-executable"_s : *cached;
    } else if (auto remote = store.iconURL(tool)) {
        // The kept copy when there is one, the file itself for a catalogue in a local folder
        // (where the folder has it: otherwise the letter tile, without a failed image load);
        // otherwise the view asks the server itself.
        auto kept = store.iconFiles().constFind(*remote);
        if (kept != store.iconFiles().constEnd())
            icon = iconImage(*kept);
        else if (!remote->isLocalFile())
            icon = remote->toString();
        else if (QFileInfo::exists(remote->toLocalFile()))
            icon = iconImage(remote->toLocalFile());
    }
    item.iconSource = icon;
    return item;
}

// Hands out a copy, so the caller's entry outlives a change of the store's list.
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
    // Set before the rebuild() below, so that content() answers Loading at once. The timer's own
    // rebuild then shows whatever the store has after 700 ms.
    m_retrying = true;
    QTimer::singleShot(700, this, [this] {
        m_retrying = false;
        rebuild();
    });
    refresh();
    rebuild();
}

int PanelController::nextRow(int from, int step) const {
    // Widened before adding, so the sum cannot overflow an int. With three rows, 2 and step 1 give
    // 3, which is past the end, so -1; from -1, step 1 gives the first row, 0.
    qsizetype next = qsizetype(from) + step;
    if (step == 0 || next < 0 || next >= m_rows->all().size())
        return -1;
    return int(next);
}

QString PanelController::idAt(int index) const {
    if (index < 0 || index >= m_rows->all().size())
        return {};
    return m_rows->all().at(index).toolId;
}

void PanelController::activate(const QString &id) {
    auto entry = tool(id);
    if (!entry)
        return;
    // Does what a click on the row's button would do; a row that offers none, such as one without
    // an action, stays as it is.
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
    // Noted before m_expanded changes, because rowItem() still fills in the details of a closing
    // row. With A open, toggle(B) puts A here and opens B; a second toggle(B) puts B here and
    // leaves none open.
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
        openPage(SourceTraits::storePage(*entry));
        break;
    case Command::openProjectPage:
        openPage(SourceTraits::projectPage(*entry));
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
        // Replaces a question still open, on another row too. Nothing is installed until
        // confirmPending() runs.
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
    // Copied out first, since the reset below destroys the question. The bar goes away even when
    // its tool has left the list, and only then does the store begin.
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
    // The kind is set whenever entry is, so the last branch is left for ConfirmKind::update.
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
    // Works on the filtered tools, the same set from which rebuild() decides whether to offer the
    // button.
    updateAll(SectionPresenter::split(*m_store, filtered()).updatable);
}

// Takes the list by value: the caller's temporary is gone after the first co_await, while the
// coroutine keeps its own copy.
QCoro::Task<> PanelController::updateAll(CatalogTools tools) {
    // Decided once, before the first install; an app started later is not left out.
    CatalogTools running;
    for (const CatalogTool &entry : tools)
        if (m_store->runningApp(entry))
            running.append(entry);
    // The store, or this controller, may be destroyed during an install. From here on the code
    // therefore uses only local variables, no members, and checks the store after each wait.
    QPointer<ToolboxStore> store(m_store);
    for (const CatalogTool &entry : tools) {
        if (running.contains(entry))
            continue;
        // One after the other: the next install starts when this one has ended.
        co_await store->install(entry);
        if (!store)
            co_return;
    }
    // Comes last and covers all skipped apps at once: with three tools, one of them running, two
    // are installed and a single notice concerns the third.
    if (auto text = PanelPresenter::runningNotice(running))
        store->show(*text, false);
}
