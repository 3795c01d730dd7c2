/*
 * Prints the cached catalogue and returns 0, or returns `elsewhere` before anything is printed, so
 * that the `list` run in its place starts with clean output.
 */
#include "app/OfflineList.h"

#include "app/ListPrinting.h"
#include "platform/CreationMask.h"
#include "store/OfflineView.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

// The entry of the list module: the exit status of `list --offline`, or OfflineList::elsewhere.
extern "C" Q_DECL_EXPORT int quenlorToolboxListMain(int argc, char *argv[]) {
    if (!OfflineList::wanted(argc, argv))
        return OfflineList::elsewhere;
    CreationMask::restrict();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Quenlor Toolbox"_s);
    auto view = OfflineView::open();
    if (!view) {
        // Pairs with restrict() above, as the process goes on to `list` after this answer.
        CreationMask::release();
        return OfflineList::elsewhere;
    }
    const QStringList arguments = QCoreApplication::arguments();
    // wanted() lets `--json --ids` through together; --ids wins then.
    auto form = arguments.contains(u"--ids"_s)    ? ListPrinting::Form::ids
                : arguments.contains(u"--json"_s) ? ListPrinting::Form::json
                                                  : ListPrinting::Form::text;
    QTextStream out(stdout);
    ListPrinting::print(*view, form, out);
    return 0;
}
