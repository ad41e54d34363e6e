// The filtered list: the strip, the model's rows, and Find, Copy and Save over the lines shown.
#include "line_list_fixture.h"

#include "filter_bar.h"

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QToolButton>

namespace
{

constexpr std::uint32_t kFirst = 0x0A000001;  // 10.0.0.1
constexpr std::uint32_t kSecond = 0x0A000002; // 10.0.0.2

class Filter : public LineListFixture
{
protected:
    void SetUp() override
    {
        LineListFixture::SetUp();
        arrive("boot ok", kFirst);        // 0
        arrive("ERROR disk full", kFirst); // 1
        arrive("temp 21.5", kSecond);      // 2
        arrive("error: retry", kSecond);   // 3
        arrive("WARN fan", kFirst);        // 4
        feed->update();
    }

    // Types into the strip's boxes and waits for the filter to be through.
    void filterBy(const QString &include, const QString &exclude = {}, bool regex = false,
                  bool matchCase = false)
    {
        filter->open();
        FilterBar *bar = pane->filterBar();
        bar->setCriteria(include, exclude, regex, matchCase);
        Q_EMIT bar->criteriaChanged(); // as typing says it
        waitComplete();
    }

    void waitComplete()
    {
        // With no criteria in force (an invalid pattern) there is nothing to wait for.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !filter->isFiltering() || filter->filter().isComplete(); }, 30000));
    }

    static QByteArray contents(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    static std::vector<QString> texts(std::initializer_list<const char *> lines)
    {
        std::vector<QString> out;
        for (const char *line : lines)
            out.push_back(QString::fromUtf8(line));
        return out;
    }
};

TEST_F(Filter, ShowsTheLinesThatMeetTheCriteria)
{
    const struct {
        const char *what;
        QString include, exclude;
        bool regex, matchCase;
        std::vector<QString> shown;
        bool error;
    } rows[] = {
        {"include", "error", {}, false, false, texts({"ERROR disk full", "error: retry"}), false},
        {"exclude", {}, "error", false, false, texts({"boot ok", "temp 21.5", "WARN fan"}), false},
        {"both", "e", "error", false, false, texts({"temp 21.5"}), false},
        {"case", "error", {}, false, true, texts({"error: retry"}), false},
        {"regex", "^(boot|warn)", {}, true, false, texts({"boot ok", "WARN fan"}), false},
        {"invalid regex: nothing filtered",
         "(boot",
         {},
         true,
         false,
         texts({"boot ok", "ERROR disk full", "temp 21.5", "error: retry", "WARN fan"}),
         true},
        {"empty boxes: every line",
         {},
         {},
         false,
         false,
         texts({"boot ok", "ERROR disk full", "temp 21.5", "error: retry", "WARN fan"}),
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        filterBy(row.include, row.exclude, row.regex, row.matchCase);
        EXPECT_EQ(shownLines(), row.shown);
        EXPECT_EQ(pane->filterBar()->errorText().isEmpty(), !row.error);
        EXPECT_EQ(model->filter() != nullptr, filter->isFiltering());
        EXPECT_EQ(pane->currentRow(), model->rowCount() - 1) << "the newest shown line";
    }
}

TEST_F(Filter, BySeverityFromTheStripTheOthersKeptOrHidden)
{
    arrive("<131>Dec 13 12:00:00 host app: down", kFirst); // 5 error
    arrive("W (5) fan: slow", kSecond);                   // 6 warning
    arrive("<14>note", kSecond);                          // 7 info
    feed->update();
    filter->open();
    FilterBar *bar = pane->filterBar();
    EXPECT_FALSE(bar->keepWithoutSeverityAction()->isEnabled()) << "no level chosen";
    EXPECT_EQ(bar->severityButton()->text(), QStringLiteral("Level"));
    bar->severityAction(4)->trigger(); // warning and worse, as the menu chooses it
    waitComplete();
    EXPECT_TRUE(filter->isFiltering());
    EXPECT_EQ(bar->severityButton()->text(), QStringLiteral("Warning+"));
    EXPECT_TRUE(bar->keepWithoutSeverityAction()->isEnabled());
    EXPECT_EQ(shownLines(), texts({"boot ok", "ERROR disk full", "temp 21.5", "error: retry",
                                   "WARN fan", "<131>Dec 13 12:00:00 host app: down",
                                   "W (5) fan: slow"}));
    bar->keepWithoutSeverityAction()->trigger();
    waitComplete();
    EXPECT_EQ(shownLines(), texts({"<131>Dec 13 12:00:00 host app: down", "W (5) fan: slow"}));
    // With text too; then Clear shows every line again and forgets the level.
    filterBy(QStringLiteral("fan"));
    bar->setSeverity(4, false);
    Q_EMIT bar->criteriaChanged();
    waitComplete();
    EXPECT_EQ(shownLines(), texts({"W (5) fan: slow"}));
    filter->clear();
    EXPECT_FALSE(filter->isFiltering());
    EXPECT_EQ(bar->severityAtMost(), -1);
    EXPECT_EQ(model->rowCount(), 8);
}

TEST_F(Filter, BySenderWithChipsThatRemove)
{
    const FilterSender first = FilterSender::of(model->lineDetails(0));
    filter->showOnlySender(FilterSender::of(model->lineDetails(2)));
    waitComplete();
    EXPECT_EQ(shownLines(), texts({"temp 21.5", "error: retry"}));
    EXPECT_EQ(pane->filterBar()->chips(), QStringList{QStringLiteral("Only 10.0.0.2")});

    filter->hideSender(first);
    waitComplete();
    // Hiding another sender adds a chip; what is shown stays.
    EXPECT_EQ(shownLines(), texts({"temp 21.5", "error: retry"}));
    EXPECT_EQ(pane->filterBar()->chips(),
              (QStringList{QStringLiteral("Only 10.0.0.2"), QStringLiteral("Hide 10.0.0.1")}));

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the chips replaced
    auto chips = pane->filterBar()->findChildren<QToolButton *>(QStringLiteral("filterChip"));
    ASSERT_EQ(chips.size(), 2);
    chips[0]->click();
    waitComplete();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownLines(), texts({"temp 21.5", "error: retry"}));
    EXPECT_EQ(pane->filterBar()->chips(), QStringList{QStringLiteral("Hide 10.0.0.1")});
    filter->clear();
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->filter(), nullptr);
}

TEST_F(Filter, LinesArrivingAreFilteredAndTheNewestShownIsSelected)
{
    filterBy(QStringLiteral("error"));
    ASSERT_EQ(model->rowCount(), 2);
    arrive("quiet", kFirst);
    arrive("error again", kSecond);
    arrive("still quiet", kFirst);
    feed->update();
    EXPECT_EQ(shownLines(), texts({"ERROR disk full", "error: retry", "error again"}));
    EXPECT_EQ(pane->currentRow(), 2);
    EXPECT_EQ(pane->filterBar()->countText(), QStringLiteral("3 of 8 lines shown"));

    // Clear and the cycle empty the whole list; the filter stays and goes on.
    store.clear();
    arrive("error after the clear", kFirst);
    arrive("nothing", kFirst);
    feed->update();
    EXPECT_EQ(shownLines(), texts({"error after the clear"}));
    EXPECT_EQ(pane->filterBar()->countText(), QStringLiteral("1 of 2 lines shown"));
    clearForCycle();
    feed->update();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->lineCount(), 0u);
}

TEST_F(Filter, EscClosesTheStripTheMarkerStaysAndClearsInOneClick)
{
    filterBy(QStringLiteral("error"));
    QTest::keyClick(pane->filterBar()->includeBox(), Qt::Key_Escape);
    EXPECT_FALSE(filter->isOpen());
    EXPECT_TRUE(filter->isFiltering());
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(pane->filterMarkerText(), QStringLiteral("Filtered \u2013 2 of 5 lines shown"));
    EXPECT_FALSE(pane->isHeld()) << "a filter does not hold the view";

    auto *clear = pane->filterMarker()->findChild<QToolButton *>(QStringLiteral("filterMarkerClear"));
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_FALSE(filter->isFiltering());
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_TRUE(pane->filterMarkerText().isEmpty());
    EXPECT_EQ(pane->currentRow(), 4);
}

TEST_F(Filter, FindCopyAndSaveTakeTheLinesShown)
{
    filterBy(QStringLiteral("e"), QStringLiteral("boot"));
    ASSERT_EQ(shownLines(), texts({"ERROR disk full", "temp 21.5", "error: retry"}));

    find->open();
    pane->findBar()->textBox()->setText(QStringLiteral("error"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find->finder().isComplete(); }, 10000));
    EXPECT_EQ(find->finder().matches(), (std::vector<std::uint32_t>{0, 2})) << "rows, not lines";
    find->close();

    list->selectionModel()->select(QItemSelection(model->index(1), model->index(2)),
                                   QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(pane->selectionCopy().text(), QByteArray("temp 21.5\nerror: retry"));

    QTemporaryDir dir;
    const QString selected = dir.filePath(QStringLiteral("selected.txt"));
    const auto saved = [&](const QString &name, LineSaver::Scope scope) {
        return saver->save(name, SaveFormat::PlainText, scope) &&
               QTest::qWaitFor([&] { return !saver->isBusy(); }, 10000);
    };
    ASSERT_TRUE(saved(selected, LineSaver::Scope::SelectedLines));
    EXPECT_EQ(contents(selected), QByteArray("temp 21.5\nerror: retry\n"));
    const QString shown = dir.filePath(QStringLiteral("shown.txt"));
    ASSERT_TRUE(saved(shown, LineSaver::Scope::ShownLines));
    EXPECT_EQ(contents(shown), QByteArray("ERROR disk full\ntemp 21.5\nerror: retry\n"));
    const QString all = dir.filePath(QStringLiteral("all.txt"));
    ASSERT_TRUE(saved(all, LineSaver::Scope::AllLines));
    EXPECT_EQ(contents(all),
              QByteArray("boot ok\nERROR disk full\ntemp 21.5\nerror: retry\nWARN fan\n"));
}

TEST_F(Filter, AMillionLinesFilterInSlicesToTheFullCount)
{
    for (int i = 0; i < 1'000'000; ++i)
        store.append(i % 10 == 0 ? "tick error" : "tick", {});
    feed->update();
    filter->open();
    pane->filterBar()->setCriteria(QStringLiteral("error"), {}, false, false);
    Q_EMIT pane->filterBar()->criteriaChanged();
    EXPECT_FALSE(filter->filter().isComplete()) << "one slice does not filter a million lines";
    waitComplete();
    EXPECT_EQ(model->rowCount(), 100'002); // and the fixture's two errors
    EXPECT_EQ(pane->currentRow(), 100'001);
}

} // namespace
