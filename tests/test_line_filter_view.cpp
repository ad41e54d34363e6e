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
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

namespace
{

// Sender addresses given to arrive(); the sender chips and the tooltip below show them in dotted
// form.
constexpr std::uint32_t kFirst = 0x0A000001;  // 10.0.0.1
constexpr std::uint32_t kSecond = 0x0A000002; // 10.0.0.2

class Filter : public LineListFixture
{
protected:
    void SetUp() override
    {
        LineListFixture::SetUp();
        arrive("boot ok", kFirst);         // 0
        arrive("ERROR disk full", kFirst); // 1
        arrive("temp 21.5", kSecond);      // 2
        arrive("error: retry", kSecond);   // 3
        arrive("WARN fan", kFirst);        // 4
        // Pushes what arrived into the model; without it the model would still have no rows when a
        // test starts.
        feed->update();
    }

    // Types into the strip's boxes and waits for the filter to be through.
    void filterBy(const QString &include, const QString &exclude = {}, bool regex = false,
                  bool matchCase = false)
    {
        // Opened before the criteria are set, as a user opens the strip before typing.
        filter->open();
        FilterBar *bar = pane->filterBar();
        bar->setCriteria(include, exclude, regex, matchCase);
        Q_EMIT bar->criteriaChanged(); // as typing says it
        waitComplete();
    }

    // ASSERT_TRUE inside a void helper only returns from the helper, so a timeout is reported as a
    // failure but the calling test goes on; the 30-second bound leaves room for the million-line
    // tests.
    void waitComplete()
    {
        // With no criteria in force (an invalid pattern) there is nothing to wait for.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !filter->isFiltering() || filter->filter().isComplete(); }, 30000));
    }

    // Reads a saved file whole; a file that cannot be opened gives a marker that no expected
    // contents equal, so the comparison fails with a readable value.
    static QByteArray contents(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // Builds the expected rows as QStrings from UTF-8 literals, the type that shownLines() is
    // compared with.
    static std::vector<QString> texts(std::initializer_list<const char *> lines)
    {
        std::vector<QString> out;
        for (const char *line : lines)
            out.push_back(QString::fromUtf8(line));
        return out;
    }
};

// Every row runs on the same fixture and replaces the previous row's criteria, so no row depends
// on another. For "both", include "e" matches ERROR disk full, temp 21.5 and error: retry without
// regard to case; the exclude then drops the two holding "error", leaving temp 21.5.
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
        // An invalid pattern shows an error on the strip and filters nothing; every other row
        // leaves the error text empty.
        EXPECT_EQ(pane->filterBar()->errorText().isEmpty(), !row.error);
        // The model holds a filter exactly while the controller reports filtering, so it holds
        // none for the invalid pattern or for the empty boxes.
        EXPECT_EQ(model->filter() != nullptr, filter->isFiltering());
        EXPECT_EQ(pane->currentRow(), model->rowCount() - 1) << "the newest shown line";
    }
}

// Three more lines carry levels while the fixture's five carry none, so the level choice is tested
// with lines that have no level both kept and hidden.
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
    // Warning and worse, with lines that have no level kept: the fixture's five stay, the error
    // and warning lines stay, and only the info line, index 7, goes, leaving 7 of 8.
    EXPECT_EQ(shownLines(), texts({"boot ok", "ERROR disk full", "temp 21.5", "error: retry",
                                   "WARN fan", "<131>Dec 13 12:00:00 host app: down",
                                   "W (5) fan: slow"}));
    // Triggering it turns keeping off, so only the two lines whose level is warning or worse
    // remain.
    bar->keepWithoutSeverityAction()->trigger();
    waitComplete();
    EXPECT_EQ(shownLines(), texts({"<131>Dec 13 12:00:00 host app: down", "W (5) fan: slow"}));
    // With text too; then Clear shows every line again and forgets the level.
    filterBy(QStringLiteral("fan"));
    // The level is set again after the text, and one criteriaChanged applies both; WARN fan holds
    // "fan" but has no level, so with keeping off only the warning line is shown.
    bar->setSeverity(4, false);
    Q_EMIT bar->criteriaChanged();
    waitComplete();
    EXPECT_EQ(shownLines(), texts({"W (5) fan: slow"}));
    filter->clear();
    EXPECT_FALSE(filter->isFiltering());
    // Clear also resets the level to -1, its value when no level is chosen, and all 8 lines
    // return.
    EXPECT_EQ(bar->severityAtMost(), -1);
    EXPECT_EQ(model->rowCount(), 8);
}

TEST_F(Filter, BySenderWithChipsThatRemove)
{
    // FilterSender::of takes the sender from a line's details: row 0 is from kFirst, row 2 from
    // kSecond.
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
    // Found by object name after the queued deletions have run, so only the two current chip
    // buttons are counted.
    auto chips = pane->filterBar()->findChildren<QToolButton *>(QStringLiteral("filterChip"));
    ASSERT_EQ(chips.size(), 2);
    // Clicking the first chip removes the Only criterion; hiding kFirst still holds, so the
    // kSecond lines are still the ones shown.
    chips[0]->click();
    waitComplete();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownLines(), texts({"temp 21.5", "error: retry"}));
    EXPECT_EQ(pane->filterBar()->chips(), QStringList{QStringLiteral("Hide 10.0.0.1")});
    filter->clear();
    // Clear removes the hide as well: all five rows return and no filter is left in the model.
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->filter(), nullptr);
}

TEST_F(Filter, LinesArrivingAreFilteredAndTheNewestShownIsSelected)
{
    filterBy(QStringLiteral("error"));
    ASSERT_EQ(model->rowCount(), 2);
    // Of these three arrivals only "error again" matches; it becomes row 2 and is selected as the
    // newest shown line.
    arrive("quiet", kFirst);
    arrive("error again", kSecond);
    arrive("still quiet", kFirst);
    feed->update();
    EXPECT_EQ(shownLines(), texts({"ERROR disk full", "error: retry", "error again"}));
    EXPECT_EQ(pane->currentRow(), 2);
    // The count is of lines shown against all lines in the store: 3 of 5 + 3 = 8.
    EXPECT_EQ(pane->filterBar()->countText(), QStringLiteral("3 of 8 lines shown"));

    // Clear and the cycle empty the whole list; the filter stays and goes on.
    store.clear();
    // After the store is cleared the counts start over: one of the two new lines matches, giving
    // "1 of 2".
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

// A line the pattern gives up on is shown and counted where the user looks, so a filter that
// shows too much says why.
TEST_F(Filter, LinesThePatternGivesUpOnAreShownAndCounted)
{
    // Forty a's and then "!": the nested alternation makes ^(a|aa)*$ try very many ways of
    // splitting the a's before failing at "!", and the pattern gives up on this line. It is shown
    // along with boot ok, so 2 of the 6 lines are shown and 1 is counted as too costly.
    arrive(std::string(40, 'a') + "!", kFirst);
    feed->update();
    filterBy(QStringLiteral("^(a|aa)*$|boot"), {}, true, true);
    EXPECT_EQ(shownLines(), texts({"boot ok", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"}));
    EXPECT_EQ(pane->filterBar()->countText(),
              QStringLiteral("2 of 6 lines shown (1 too costly for the pattern, shown)"));
}

TEST_F(Filter, EscClosesTheStripTheMarkerStaysAndClearsInOneClick)
{
    filterBy(QStringLiteral("error"));
    // Esc in the include box closes the strip only; the criteria stay, so the marker reports 2 of
    // 5 where the strip was.
    QTest::keyClick(pane->filterBar()->includeBox(), Qt::Key_Escape);
    EXPECT_FALSE(filter->isOpen());
    EXPECT_TRUE(filter->isFiltering());
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(pane->filterMarkerText(), QStringLiteral("Filtered \u2013 2 of 5 lines shown"));
    EXPECT_FALSE(pane->isHeld()) << "a filter does not hold the view";

    // The marker's own clear button, found by object name; one click drops all criteria, the
    // marker text goes and the newest of the five rows, row 4, is selected.
    auto *clear =
        pane->filterMarker()->findChild<QToolButton *>(QStringLiteral("filterMarkerClear"));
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
    // "error" matches rows 0 and 2 without regard to case; counted as lines these would be 1 and
    // 3.
    EXPECT_EQ(find->finder().matches(), (std::vector<std::uint32_t>{0, 2})) << "rows, not lines";
    find->close();

    list->selectionModel()->select(QItemSelection(model->index(1), model->index(2)),
                                   QItemSelectionModel::ClearAndSelect);
    // Copy joins the selected rows with newlines and adds none after the last, unlike the saved
    // file below.
    EXPECT_EQ(pane->selectionCopy().text(), QByteArray("temp 21.5\nerror: retry"));

    QTemporaryDir dir;
    const QString selected = dir.filePath(QStringLiteral("selected.txt"));
    // A false from save() ends the check at once; otherwise the wait lasts until the saver is no
    // longer busy, since the writing goes on after save() returns.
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
    // AllLines ignores the filter and writes all five fixture lines, including boot ok and WARN
    // fan.
    ASSERT_TRUE(saved(all, LineSaver::Scope::AllLines));
    EXPECT_EQ(contents(all),
              QByteArray("boot ok\nERROR disk full\ntemp 21.5\nerror: retry\nWARN fan\n"));
}

TEST_F(Filter, AMillionLinesFilterInSlicesToTheFullCount)
{
    // store.append skips arrive() and gives an empty sender; every tenth line holds "error", so
    // 100,000 of the million match.
    for (int i = 0; i < 1'000'000; ++i)
        store.append(i % 10 == 0 ? "tick error" : "tick", {});
    feed->update();
    filter->open();
    pane->filterBar()->setCriteria(QStringLiteral("error"), {}, false, false);
    Q_EMIT pane->filterBar()->criteriaChanged();
    // Checked right after the signal and before the event loop runs, to show that the work is
    // split into slices.
    EXPECT_FALSE(filter->filter().isComplete()) << "one slice does not filter a million lines";
    waitComplete();
    EXPECT_EQ(model->rowCount(), 100'002); // and the fixture's two errors
    EXPECT_EQ(pane->currentRow(), 100'001);
}

// Collapse Repeats over the fixture's list: rows of repeats with their counts, growing in
// place, and Find, Copy and Save over the lines the rows stand for.
class Collapse : public Filter
{
protected:
    void TearDown() override
    {
        // Remembered between runs (written when the window goes): the next test would start
        // with the option on.
        Filter::TearDown();
        // Removed only after the base TearDown, because that is when the window goes and writes
        // the option; the reverse order would leave it set.
        QSettings().remove(QStringLiteral("filter/collapseRepeats"));
    }

    // Waits on isActive rather than isFiltering: collapsing alone hides no line, so the controller
    // does not report filtering while the model's filter is still working through the lines.
    void setCollapse(bool on)
    {
        filter->collapseAction()->setChecked(on);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !filter->filter().isActive() || filter->filter().isComplete(); }, 30000));
    }

    // One repeat count per row, read through the model's role; a row that stands for a single line
    // gives 1.
    std::vector<qulonglong> counts() const
    {
        std::vector<qulonglong> out;
        for (int row = 0; row < model->rowCount(); ++row)
            out.push_back(model->index(row).data(LineModel::RepeatCountRole).toULongLong());
        return out;
    }

    // The mark drawn for a row of repeats, such as ×2; it is empty for a single line.
    static QString mark(const QModelIndex &index)
    {
        return index.data(LineModel::RepeatMarkRole).toString();
    }
};

TEST_F(Collapse, RepeatsShowAsOneRowThatGrowsInPlace)
{
    arrive("WARN fan", kFirst);  // 5, repeats 4
    arrive("WARN fan", kSecond); // 6, another sender
    arrive("WARN fan", kSecond); // 7
    feed->update();
    ASSERT_EQ(model->rowCount(), 8);
    ASSERT_EQ(filter->collapseAction()->text(), QStringLiteral("Collapse Repeats"));
    setCollapse(true);
    EXPECT_EQ(shownLines(), texts({"boot ok", "ERROR disk full", "temp 21.5", "error: retry",
                                   "WARN fan", "WARN fan"}));
    EXPECT_EQ(counts(), (std::vector<qulonglong>{1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(mark(model->index(4)), QStringLiteral("\u00d72"));
    EXPECT_TRUE(mark(model->index(0)).isEmpty());
    EXPECT_EQ(pane->currentRow(), 5) << "the newest row";
    EXPECT_FALSE(filter->isFiltering()) << "no line is hidden";
    EXPECT_TRUE(pane->filterMarkerText().isEmpty()) << "nothing hidden to be reminded of";
    const QString tip = model->index(4).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith(QStringLiteral("2 lines from 10.0.0.1:4321, the first at ")))
        << tip.toStdString();

    // A repeat that arrives changes the last row in place: its count and its time.
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QTest::qWait(5); // a later arrival time
    arrive("WARN fan", kSecond);
    feed->update();
    // The repeat joins the last row: no row is inserted, dataChanged names row 5 and its count
    // goes from 2 to 3.
    EXPECT_EQ(model->rowCount(), 6);
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 5);
    EXPECT_EQ(counts().back(), 3u);
    EXPECT_EQ(model->index(5).data(LineModel::ArrivalRole).toLongLong(),
              store.snapshot().lines->details(8).arrivalMs)
        << "the last arrival's time";
    EXPECT_LT(model->lineDetails(5).arrivalMs, store.snapshot().lines->details(8).arrivalMs);
    EXPECT_EQ(pane->currentRow(), 5) << "the newest row stays selected";

    // Another line is a new row, selected.
    arrive("boot ok", kSecond);
    feed->update();
    // A different text starts a new row, 7 rows in all, and the newest row is selected.
    EXPECT_EQ(model->rowCount(), 7);
    EXPECT_EQ(pane->currentRow(), 6);

    // Off: a row a line again, and no filter in the model.
    setCollapse(false);
    EXPECT_EQ(model->filter(), nullptr);
    // Without collapsing, each of the ten lines is a row again and the last, row 9, is selected.
    EXPECT_EQ(model->rowCount(), 10);
    EXPECT_EQ(pane->currentRow(), 9);
}

TEST_F(Collapse, WithAFilterFindCopyAndSaveTakeEveryLineARowStandsFor)
{
    arrive("WARN fan", kFirst);        // 5
    arrive("boot ok", kFirst);         // 6, hidden below
    arrive("WARN fan", kFirst);        // 7, the same run: the line between is hidden
    arrive("ERROR disk full", kFirst); // 8
    arrive("ERROR disk full", kFirst); // 9
    feed->update();
    setCollapse(true);
    filterBy({}, QStringLiteral("boot"));
    ASSERT_EQ(shownLines(), texts({"ERROR disk full", "temp 21.5", "error: retry", "WARN fan",
                                   "ERROR disk full"}));
    EXPECT_EQ(counts(), (std::vector<qulonglong>{1, 1, 1, 3, 2}));
    EXPECT_EQ(pane->filterBar()->countText(), QStringLiteral("8 of 10 lines shown in 5 rows"))
        << "lines, not rows";

    // Find walks rows: a row of repeats that matches is one match.
    find->open();
    pane->findBar()->textBox()->setText(QStringLiteral("error"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find->finder().isComplete(); }, 10000));
    // Rows 0, 2 and 4 match; the two ERROR disk full lines in row 4 count as one match.
    EXPECT_EQ(find->finder().matches(), (std::vector<std::uint32_t>{0, 2, 4}));
    find->close();

    list->selectionModel()->select(QItemSelection(model->index(2), model->index(3)),
                                   QItemSelectionModel::ClearAndSelect);
    // Copying row 3 gives every line it stands for, so two rows become four lines.
    EXPECT_EQ(pane->selectionCopy().text(),
              QByteArray("error: retry\nWARN fan\nWARN fan\nWARN fan"));

    QTemporaryDir dir;
    const auto saved = [&](const QString &name, LineSaver::Scope scope) {
        return saver->save(name, SaveFormat::PlainText, scope) &&
               QTest::qWaitFor([&] { return !saver->isBusy(); }, 10000);
    };
    const QString selected = dir.filePath(QStringLiteral("selected.txt"));
    ASSERT_TRUE(saved(selected, LineSaver::Scope::SelectedLines));
    EXPECT_EQ(contents(selected), QByteArray("error: retry\nWARN fan\nWARN fan\nWARN fan\n"));
    const QString shown = dir.filePath(QStringLiteral("shown.txt"));
    ASSERT_TRUE(saved(shown, LineSaver::Scope::ShownLines));
    EXPECT_EQ(contents(shown), QByteArray("ERROR disk full\ntemp 21.5\nerror: retry\nWARN fan\n"
                                          "WARN fan\nWARN fan\nERROR disk full\nERROR disk "
                                          "full\n"));

    // Collapsing alone hides nothing: "Save Lines…" saves every line.
    filter->clear();
    setCollapse(true);
    ASSERT_EQ(model->rowCount(), 8);
    const QString all = dir.filePath(QStringLiteral("all.txt"));
    ASSERT_TRUE(saved(all, LineSaver::Scope::ShownLines));
    // ShownLines writes every line a row stands for, so all ten lines are written, one newline
    // each.
    EXPECT_EQ(contents(all).count('\n'), 10);
    EXPECT_EQ(pane->filterBar()->countText(), QStringLiteral("10 lines in 8 rows"));
}

TEST_F(Collapse, AMillionRepeatsCollapseInSlicesToTheFullCount)
{
    // Runs of ten, the first of each with another text.
    for (int i = 0; i < 1'000'000; ++i)
        store.append(i % 10 == 0 ? "tick start" : "tick", {});
    feed->update();
    // Set directly so the check below sees the collapse still under way; setCollapse(true)
    // afterwards only waits, because the action is already checked.
    filter->collapseAction()->setChecked(true);
    EXPECT_FALSE(filter->filter().isComplete()) << "one slice does not collapse a million lines";
    setCollapse(true);
    // Each run of ten gives a tick start row and a row of nine ticks: 2 × 100,000 rows after the
    // fixture's 5.
    EXPECT_EQ(model->rowCount(), 5 + 200'000);
    // Row 5 is the first tick start and row 6 holds the nine ticks after it.
    EXPECT_EQ(model->index(6).data(LineModel::RepeatCountRole).toULongLong(), 9u);
    EXPECT_EQ(pane->currentRow(), model->rowCount() - 1);
}

} // namespace
