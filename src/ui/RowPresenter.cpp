/*
 * Works out what one catalogue row shows: its version, status line, badge, button and menu, detail
 * rows, confirmation texts and icon file. Most functions read the store afresh and combine three
 * facts: a running phase, an installed copy found by the tool's id, and whether the App Store
 * serves the tool. The order in which these are tested decides the result, with a running phase
 * ahead of the rest in both status() and actions(). Optional results are empty when there is
 * nothing to show.
 */
#include "ui/RowPresenter.h"

#include "BuildConfig.h"
#include "catalog/AppSummaries.h"
#include "catalog/SourceTraits.h"
#include "platform/PropertyList.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

using namespace Qt::StringLiterals;

namespace RowPresenter {

QString remoteVersion(const StoreView &store, const CatalogTool &tool) {
    // Both conditions are needed: a known store version is ignored while the store does not serve
    // this tool, and the release's version is used instead.
    if (auto version = SourceTraits::storeVersion(tool); version && store.usesAppStore(tool))
        return *version;
    return tool.release.version;
}

// An installed copy's own version wins even when an update is available; the newer one then
// appears in the status line. A remote version that is just a dash counts as none.
std::optional<QString> version(const StoreView &store, const CatalogTool &tool) {
    auto copy = store.installed().constFind(tool.id);
    if (copy != store.installed().constEnd())
        return copy->version;
    QString remote = remoteVersion(store, tool);
    if (remote == u"\u2013"_s)
        return std::nullopt;
    return remote;
}

// The first match wins: running phase, available update, then, only for apps that are not
// installed, the reason they are unsupported or the hint about a missing download. An installed
// app without phase or update has no status.
std::optional<Status> status(const StoreView &store, const CatalogTool &tool) {
    auto phase = store.phases().constFind(tool.id);
    if (phase != store.phases().constEnd()) {
        switch (phase->kind) {
        case Phase::Kind::downloading: {
            // A note replaces the percentage for as long as it is set.
            if (!phase->note.isEmpty())
                return Status{phase->note, Tone::orange};
            // Rounded down, so 0.996 shows 99 and 100 appears only once the fraction reaches 1.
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
        if (auto hint = SourceTraits::noDownloadHint(tool))
            return Status{*hint, Tone::tertiary};
    }
    return std::nullopt;
}

std::optional<QString> sourceBadge(const StoreView &store, const CatalogTool &tool) {
    if (store.usesAppStore(tool))
        return u"App Store"_s;
    return SourceTraits::badge(tool);
}

std::optional<QString> summary(const CatalogTool &tool) {
    if (auto line = appSummary(tool.id))
        return line;
    return tool.release.tagline;
}

// Joins name, version and state, as in "Name, Version 1.2, installiert". The plain "installiert"
// is used only when there is no status line, which would otherwise say more.
QString accessibleName(const StoreView &store, const CatalogTool &tool) {
    QStringList parts{tool.release.name};
    if (auto shown = version(store, tool))
        parts.append(u"Version "_s + *shown);
    if (auto line = status(store, tool))
        parts.append(line->text);
    else if (store.installed().contains(tool.id))
        parts.append(u"installiert"_s);
    return parts.join(u", "_s);
}

} // namespace RowPresenter

namespace RowPresenter {

namespace {
bool hasUpdateOutsideStore(const StoreView &store, const CatalogTool &tool) {
    return store.hasUpdate(tool) && !store.usesAppStore(tool);
}
} // namespace

// Chooses the row's controls, first match first: running phase, installed copy, unsupported,
// downloadable file, project page, App Store. While a phase runs there is neither button nor menu,
// so no second command can be started from the row.
Actions actions(const StoreView &store, const CatalogTool &tool) {
    auto phase = store.phases().constFind(tool.id);
    if (phase != store.phases().constEnd()) {
        if (phase->kind == Phase::Kind::downloading)
            return {.kind = ActionKind::progress, .progress = phase->fraction};
        return {.kind = ActionKind::spinner};
    }
    if (store.installed().contains(tool.id)) {
        Actions result{.kind = ActionKind::installed};
        // An update the store serves must be installed there, so the button opens the store; other
        // updates run here. Without an update the button opens the app.
        if (store.hasUpdate(tool) && store.usesAppStore(tool))
            result.button =
                Button{u"App Store"_s, Command::openAppStore, true, u"Update im App Store installieren"_s};
        else if (store.hasUpdate(tool))
            result.button = Button{u"Aktualisieren"_s, Command::update, true};
        else
            result.button = Button{u"Öffnen"_s, Command::open};
        result.menu = {{u"Öffnen"_s, Command::open}, {u"Im Dateimanager zeigen"_s, Command::reveal}};
        // Store updates get no such entry, which is why the release's version can be named
        // directly.
        if (hasUpdateOutsideStore(store, tool))
            result.menu.append({u"Auf "_s + tool.release.version + u" aktualisieren"_s, Command::update});
        if (SourceTraits::storePage(tool))
            result.menu.append({u"Im App Store zeigen"_s, Command::openAppStore});
        if (auto host = SourceTraits::projectHost(tool))
            result.menu.append({u"Auf "_s + *host + u" zeigen"_s, Command::openProjectPage});
        // Offered only when a previous version was kept; one whose version is empty is shown as a
        // dash.
        if (auto kept = store.previousVersions().constFind(tool.id);
            kept != store.previousVersions().constEnd())
            result.menu.append({u"Vorherige Version wiederherstellen ("_s +
                                    (kept->version.isEmpty() ? u"–"_s : kept->version) + u')',
                                Command::rollback});
        result.menu.append({QString(), Command::separator});
        result.menu.append({u"Deinstallieren …"_s, Command::uninstall, true});
        return result;
    }
    // Tested before the file, so that an unsupported app gets no install button even if it has a
    // download.
    if (tool.unsupportedReason())
        return {.kind = ActionKind::unavailable};
    if (!tool.release.file.isEmpty())
        return {.kind = ActionKind::install, .button = Button{u"Installieren"_s, Command::install, true}};
    if (auto host = SourceTraits::projectHost(tool))
        return {.kind = ActionKind::projectPage,
                .button = Button{*host, Command::openProjectPage, false,
                                 u"Projektseite auf "_s + *host + u" öffnen"_s}};
    // Reached only without a file and without a project host.
    return {.kind = ActionKind::appStore,
            .button = Button{u"App Store"_s, Command::openAppStore, false, u"Im App Store laden"_s}};
}

// Builds the rows in display order and leaves out those whose value is missing. Date and size are
// also left out when the App Store serves the tool.
QList<Detail> details(const StoreView &store, const CatalogTool &tool) {
    QList<Detail> rows;
    const Release &release = tool.release;
    bool viaStore = store.usesAppStore(tool);
    if (release.tagline)
        rows.append({u"Beschreibung"_s, *release.tagline});
    QString source;
    if (viaStore)
        source = u"App Store"_s;
    else if (auto label = SourceTraits::label(tool))
        source = *label;
    else
        source = QUrl(BuildConfig::defaultSource()).host();
    rows.append({u"Quelle"_s, source});
    QString available = viaStore ? remoteVersion(store, tool) : release.version;
    // The build follows in brackets, as in "1.4 (212)", only outside the store.
    if (!viaStore)
        if (auto build = store.availableBuild(tool))
            available += u" ("_s + *build + u")"_s;
    rows.append({u"Verfügbar"_s, available});
    auto copy = store.installed().constFind(tool.id);
    bool installed = copy != store.installed().constEnd();
    if (installed) {
        QString text = copy->version;
        // A build equal to the version is dropped, to avoid "1.4 (1.4)".
        if (!copy->build.isEmpty() && copy->build != copy->version)
            text += u" ("_s + copy->build + u")"_s;
        rows.append({u"Installiert"_s, text});
    }
    if (!viaStore && release.date)
        rows.append({u"Veröffentlicht"_s, germanDate(*release.date)});
    if (!viaStore && release.size)
        rows.append({u"Größe"_s, *release.size});
    if (release.minOS)
        rows.append({u"Voraussetzung"_s, *release.minOS});
    if (release.arch)
        rows.append({u"Architektur"_s, *release.arch});
    if (auto note = SourceTraits::securityNote(tool, viaStore))
        rows.append({u"Sicherheit"_s, *note});
    // copy is the end iterator when nothing is installed, so it may be read only behind this
    // check.
    if (installed)
        rows.append({u"Ort"_s, copy->url.toLocalFile()});
    return rows;
}

QString germanDate(const QString &text) {
    // Only the first ten characters are parsed, so a time after the day is ignored. Both locales
    // are fixed, which makes the result independent of the system's language; text that does not
    // parse is returned unchanged.
    QDate date = QLocale(QLocale::English, QLocale::UnitedStates).toDate(text.left(10), u"yyyy-MM-dd"_s);
    if (!date.isValid())
        return text;
    return QLocale(QLocale::German, QLocale::Germany).toString(date, u"d. MMMM yyyy"_s);
}

Confirmation confirmation(const StoreView &store, const CatalogTool &tool, ConfirmKind kind) {
    const QString &name = tool.release.name;
    if (kind == ConfirmKind::update)
        return {name + u" läuft gerade und wird für das Update beendet."_s, u"Beenden & aktualisieren"_s,
                false};
    if (kind == ConfirmKind::rollback)
        return {name + u" läuft gerade und wird für das Wiederherstellen beendet."_s,
                u"Beenden & wiederherstellen"_s, false};
    // Only uninstalling gets here. It asks the store whether the app is running, while the update
    // and rollback texts take that for granted, so callers should use those for a running app.
    if (store.runningApp(tool))
        return {name + u" wird beendet und in den Papierkorb gelegt."_s, u"Deinstallieren"_s, true};
    return {name + u" in den Papierkorb legen?"_s, u"Deinstallieren"_s, true};
}

std::optional<QString> installedIconFile(const QString &bundlePath) {
    auto info = PropertyList::readTextDictionary(bundlePath + u"/Contents/Info.plist"_s);
    QString name = info ? info->value(u"CFBundleIconFile"_s) : QString();
    // The name comes from the bundle's own property list. Refusing slashes and a leading dot keeps
    // the path directly inside Resources, so "../x" is turned down.
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.'))
        return std::nullopt;
    QString base = bundlePath + u"/Contents/Resources/"_s + name;
    // The first regular file in this order wins, so a PNG or SVG is preferred to an ICNS of the
    // same name; a directory does not count.
    for (const QString &suffix : {u""_s, u".png"_s, u".svg"_s, u".icns"_s})
        if (QString candidate = base + suffix; QFileInfo(candidate).isFile())
            return candidate;
    return std::nullopt;
}

} // namespace RowPresenter
