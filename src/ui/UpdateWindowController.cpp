/*
 * Computes the window's wording and its busy flag from the updater's current session each time
 * they are read, so no text is stored here that could go stale. The updater moves the session from
 * stage to stage and emits sessionChanged, which the constructor passes on to the notifier. The
 * getters then switch on the stage and add the session's item, its error text or the running
 * version where a text needs them.
 */
#include "ui/UpdateWindowController.h"

#include "ui/EngineControllers.h"

using namespace Qt::StringLiterals;
using Stage = SelfUpdater::Stage;

UpdateWindowController::UpdateWindowController(SelfUpdater *updater, QObject *parent)
    : QObject(parent), m_updater(updater) {
    // m_updater is already set at this point, so the getters can be called as soon as the notifier
    // has this object.
    m_notifier.emplace(this);
    connect(updater, &SelfUpdater::sessionChanged, this, [this] { m_notifier->update(); });
}

UpdateWindowController *UpdateWindowController::create(QQmlEngine *engine, QJSEngine *) {
    return EngineControllers::handedOver<UpdateWindowController>(engine);
}

QString UpdateWindowController::title() const {
    const auto &session = m_updater->session();
    switch (session.stage) {
    case Stage::closed:
    case Stage::checking:
        return u"Suche nach Updates …"_s;
    // Reads the item, so a session in this stage must carry one.
    case Stage::found:
        return u"Quenlor Toolbox "_s + session.item->displayVersion() + u" ist verfügbar"_s;
    case Stage::upToDate:
        return u"Quenlor Toolbox ist aktuell"_s;
    case Stage::failed:
        // An item in the session means a version had been found and its update failed; without one
        // the search itself failed.
        return session.item ? u"Update fehlgeschlagen"_s : u"Suche nach Updates fehlgeschlagen"_s;
    case Stage::downloading:
        return u"Update wird geladen …"_s;
    case Stage::installing:
        return u"Update wird geprüft und installiert …"_s;
    case Stage::notUpdatable:
        return u"Updates über die Download-Seite"_s;
    }
    // The switch has no default, so a compiler warning can point out a stage that has no title
    // yet.
    return {};
}

QString UpdateWindowController::message() const {
    const auto &session = m_updater->session();
    const QString current = m_updater->options().runningVersion;
    switch (session.stage) {
    case Stage::found:
        return u"Installiert ist Version "_s + current +
               u". Das Update wird erst auf deinen Klick geladen, geprüft und installiert; "
               u"danach startet die Toolbox neu."_s;
    case Stage::upToDate:
        return u"Version "_s + current + u" ist die neueste Version."_s;
    case Stage::failed:
        return session.errorText;
    case Stage::notUpdatable:
        return u"Diese Installation der Quenlor Toolbox kann sich nicht selbst aktualisieren. Neue "
               u"Versionen gibt es auf der Download-Seite oder über die Paketverwaltung."_s;
    // Closed, checking, downloading and installing have no message: the title says enough there.
    default:
        return {};
    }
}

QString UpdateWindowController::notes() const {
    const auto &session = m_updater->session();
    if (session.stage != Stage::found || !session.item)
        return {};
    // An item without notes gives an empty string, the same as having no item.
    return session.item->notes.value_or(QString());
}

bool UpdateWindowController::busy() const {
    Stage stage = m_updater->session().stage;
    return stage == Stage::checking || stage == Stage::downloading || stage == Stage::installing;
}
