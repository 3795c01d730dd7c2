/*
 * Reads the options of `list`, loads the catalogue into a store without background tasks and hands
 * that store to ListPrinting::print. The refresh is waited for first, because the error message,
 * the early return and the exit status all depend on its result.
 */
#include "app/CommandLine.h"
#include "app/ListPrinting.h"
#include "app/TerminalText.h"
#include "store/ToolboxStore.h"

#include <QTextStream>

using namespace Qt::StringLiterals;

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
            err << u"Unbekannte Option „"_s << TerminalText::clean(option) << u"“.\n"_s << usageText();
            return usage;
        }
    }
    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
    store.start();
    if (!offline)
        QCoro::waitFor(store.refresh());
    if (!offline && store.loadError()) {
        err << TerminalText::clean(*store.loadError()) << u'\n';
        err.flush();
    }
    // Without any catalogue there is nothing to list: the failure is the whole answer ("Alles
    // aktuell" over an empty list would say the opposite).
    bool nothingLoaded = !offline && store.loadError() && store.tools().isEmpty();
    // With --json the document is still printed, so a script finds the reason in loadError beside
    // an empty tools array.
    if (nothingLoaded && !json)
        return failed;
    // --ids wins when --json is given too.
    ListPrinting::print(store,
                        ids    ? ListPrinting::Form::ids
                        : json ? ListPrinting::Form::json
                               : ListPrinting::Form::text,
                        out);
    // A cached list shown after a failed refresh still ends with failed.
    return !offline && store.loadError() ? failed : success;
}
