// rescan over 1,000 catalogue entries with 1,000 bundles spread over the three folders, against
// reading the same 1,000 Info.plist files with cat.
#include "BenchSupport.h"
#include "store/ToolboxStore.h"
#include "support/StoreProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <plist/plist.h>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    QTemporaryDir root;
    Bench::isolate(root.path());
    QCoreApplication app(argc, argv);

    // The home folder stands twice so that i % 3 sends two thirds of the bundles there: App0, App3
    // up to App999 make 334 in the first folder, the other 666 go to the second.
    QStringList folders{root.path() + u"/Applications"_s, root.path() + u"/home/Applications"_s,
                        root.path() + u"/home/Applications"_s};
    CatalogTools tools;
    QStringList plists;
    for (int i = 0; i < 1000; ++i) {
        QString name = u"App%1"_s.arg(i);
        Release release{.name = name, .version = u"1.0"_s, .file = name + u"-1.0.zip"_s, .sha256 = u"aa"_s};
        tools.append({name.toLower(), release, std::nullopt, std::nullopt});
        // Spread: a third in /Applications, two thirds in ~/Applications (searched second and third).
        QString contents = folders[i % 3] + u'/' + name + u".app/Contents"_s;
        QDir().mkpath(contents);
        plist_t dict = plist_new_dict();
        // The dictionary takes ownership of each node set here, so the one plist_free(dict) below
        // releases them all.
        plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string("1.0"));
        plist_dict_set_item(dict, "CFBundleVersion", plist_new_string("100"));
        plist_dict_set_item(dict, "CFBundleIdentifier",
                            plist_new_string(qPrintable(u"de.quenlor."_s + name)));
        char *xml = nullptr;
        uint32_t length = 0;
        // The XML buffer is allocated for the caller, who must free it; its size comes back in
        // length.
        plist_to_xml(dict, &xml, &length);
        QFile file(contents + u"/Info.plist"_s);
        file.open(QIODevice::WriteOnly);
        file.write(xml, length);
        free(xml);
        plist_free(dict);
        plists.append(file.fileName());
    }
    QFile list(root.path() + u"/plists.txt"_s);
    list.open(QIODevice::WriteOnly);
    list.write(plists.join(u'\n').toUtf8());
    // Closed by hand because list stays in scope while xargs reads it by name; text still in
    // QFile's buffer would be missing there.
    list.close();

    ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});

    store.start();
    StoreProbe::setTools(store, tools);
    // An untimed pass that proves all 1,000 bundles are found before anything is measured, and
    // reads their files once ahead of the first round.
    store.rescan();
    if (store.installed().size() != 1000)
        Bench::fail(u"rescan found %1 of 1000 bundles"_s.arg(store.installed().size()));
    QList<double> ours, theirs;
    for (int i = 0; i < 15; ++i) {
        // Emptied outside the timed lambda, so each round fills the list from nothing and the
        // clearing isn't counted.
        StoreProbe::setInstalled(store, {});
        ours.append(Bench::timeIt([&] { store.rescan(); }).count() * 1000);
        theirs.append(Bench::timeCommand(u"xargs cat < '%1' > /dev/null"_s.arg(list.fileName())).count() *
                      1000);
    }
    Bench::report(u"rescan 1000 entries, 1000 bundles"_s, Bench::median(ours), u"ms"_s,
                  u"xargs cat of the 1000 Info.plist"_s, Bench::median(theirs), u"ratio<=1"_s);
    return 0;
}
