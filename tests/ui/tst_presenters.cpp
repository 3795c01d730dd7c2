#include "support/TestEnvironment.h"
#include "ui/FooterPresenter.h"
#include "ui/RowPresenter.h"

using namespace Qt::StringLiterals;
using RowPresenter::Tone;

Q_DECLARE_METATYPE(std::optional<Phase>)

namespace {
CatalogTool entry(const QString &file) {
    Release release;
    release.name = u"Viewer"_s;
    release.version = u"2.0"_s;
    release.file = file;
    return {u"viewer"_s, release, std::nullopt, std::nullopt};
}
} // namespace

class PresenterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { testEnvironment().reset(); }

    // Each row: the entry's shape, the installed version (empty: not installed), an optional phase,
    // and the status text, tone and badge the row shows.
    void statusAndBadge_data() {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<std::optional<Phase>>("phase");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("badge");
        const std::optional<Phase> none;
        QTest::newRow("downloading drops decimals")
            << u"direct"_s << QString() << std::optional(Phase::downloading(0.426))
            << u"Wird geladen … 42 %"_s << int(Tone::accent) << QString();
        QTest::newRow("downloading 0.999")
            << u"direct"_s << u"1.0"_s << std::optional(Phase::downloading(0.999)) << u"Wird geladen … 99 %"_s
            << int(Tone::accent) << QString();
        QTest::newRow("verifying") << u"direct"_s << QString() << std::optional(Phase::verifying())
                                   << u"Wird geprüft …"_s << int(Tone::accent) << QString();
        QTest::newRow("installing") << u"direct"_s << QString() << std::optional(Phase::installing())
                                    << u"Wird installiert …"_s << int(Tone::accent) << QString();
        QTest::newRow("update") << u"direct"_s << u"1.0"_s << none << u"Update auf 2.0 verfügbar"_s
                                << int(Tone::accent) << QString();
        QTest::newRow("current") << u"direct"_s << u"2.0"_s << none << QString() << 0 << QString();
        QTest::newRow("store update") << u"store copy"_s << u"1.0"_s << none << u"Update auf 3.0 verfügbar"_s
                                      << int(Tone::accent) << u"App Store"_s;
        QTest::newRow("unsupported") << u"too new"_s << QString() << none << u"Benötigt macOS 99"_s
                                     << int(Tone::orange) << QString();
        QTest::newRow("unsupported but installed")
            << u"too new"_s << u"2.0"_s << none << QString() << 0 << QString();
        QTest::newRow("github without download")
            << u"github"_s << QString() << none << u"Kein macOS-Download – Anleitung auf GitHub"_s
            << int(Tone::tertiary) << u"GitHub"_s;
        QTest::newRow("store only, not installed")
            << u"store only"_s << QString() << none << QString() << 0 << u"App Store"_s;
        QTest::newRow("store record with download")
            << u"store+file"_s << QString() << none << QString() << 0 << QString();
    }
    void statusAndBadge() {
        QFETCH(QString, shape);
        QFETCH(QString, installed);
        QFETCH(std::optional<Phase>, phase);
        QFETCH(QString, status);
        QFETCH(int, tone);
        QFETCH(QString, badge);

        CatalogTool tool = entry(u"Viewer.zip"_s);
        AppStoreApp app{7, u"Viewer"_s, u"3.0"_s, true, {}, {}, {}, {}, {}, {}};
        if (shape == u"store copy"_s || shape == u"store+file"_s)
            tool.appStore = app;
        if (shape == u"store only"_s) {
            tool.appStore = app;
            tool.release.file.clear();
        }
        if (shape == u"too new"_s)
            tool.release.minOS = u"macOS 99"_s;
        if (shape == u"github"_s) {
            tool.release.file.clear();
            tool.release.version = u"–"_s;
            tool.github = GitHubInfo{u"o/v"_s, u"Viewer"_s, QUrl(u"https://github.com/o/v"_s), {}};
        }
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        if (!installed.isEmpty())
            store.setInstalled({{tool.id, InstalledApp{QUrl::fromLocalFile(u"/A/Viewer.app"_s),
                                                       installed,
                                                       {},
                                                       {},
                                                       shape == u"store copy"_s}}});
        if (phase)
            store.setPhase(tool.id, *phase);

        auto shown = RowPresenter::status(store, tool);
        QCOMPARE(shown ? shown->text : QString(), status);
        if (shown)
            QCOMPARE(int(shown->tone), tone);
        QCOMPARE(RowPresenter::sourceBadge(store, tool).value_or(QString()), badge);
        if (shape == u"github"_s)
            QCOMPARE(RowPresenter::version(store, tool), std::nullopt);
    }

    void footer() {
        ToolboxStore store(ToolboxStore::Options{.startBackgroundTasks = false});
        QCOMPARE(FooterPresenter::leftText(store), u"Noch nicht geprüft"_s);
        store.setLastChecked(QDateTime(QDate(2026, 12, 16), QTime(14, 5)));
        QCOMPARE(FooterPresenter::leftText(store), u"Zuletzt geprüft: 14:05 Uhr"_s);
        store.setLoadError(u"x"_s);
        QCOMPARE(FooterPresenter::leftText(store), u"Zuletzt geprüft: 14:05 Uhr"_s);
        store.setTools({entry(u"Viewer.zip"_s)});
        QCOMPARE(FooterPresenter::leftText(store), u"Offline – zeige letzten Stand"_s);

        QCOMPARE(FooterPresenter::pendingCount(store, true), 1);
        QCOMPARE(FooterPresenter::rightText(0), u"Alles aktuell"_s);
        QCOMPARE(FooterPresenter::rightText(1), u"1 Update"_s);
        QCOMPARE(FooterPresenter::rightText(3), u"3 Updates"_s);
    }
};

TOOLBOX_TEST_MAIN(PresenterTest)
#include "tst_presenters.moc"
