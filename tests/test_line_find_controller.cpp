// Find over the shown lines: matches, the jump to the first one, the count, and lines that
// come and go while the strip is open.
#include "line_list_fixture.h"

#include <QLineEdit>

namespace
{

class Find : public LineListFixture
{
protected:
    void SetUp() override
    {
        LineListFixture::SetUp();
        arriveAndShow({"alpha one", "Beta two", "ALPHA three", "gamma", "alphabet",
                       "caf\xc3\xa9 Alpha", "omega"});
    }

    // Types text into the strip and waits until the search is through.
    void search(const QString &text, bool matchCase = false)
    {
        find->open();
        pane->findBar()->setMatchCase(matchCase);
        pane->findBar()->textBox()->clear();
        QTest::keyClicks(pane->findBar()->textBox(), text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return find->finder().isComplete(); }, 5000));
    }

    // A bound for a failing search, not a measure: sanitizer builds run many times slower.
    bool searched(int ms = 5000)
    {
        return QTest::qWaitFor([&] { return find->finder().isComplete(); }, ms);
    }
    std::vector<std::uint32_t> matches() const { return find->finder().matches(); }
    QString count() const { return pane->findBar()->countText(); }
};

TEST_F(Find, FindsTheLinesThatHoldTheText)
{
    const struct {
        const char *what;
        QString text;
        bool matchCase;
        std::vector<std::uint32_t> rows;
        int selected; // after typing: the first match from the selected row on, wrapping
        QString count;
    } rows[] = {
        {"any case, wrapping from the newest row", "alpha", false, {0, 2, 4, 5}, 0, "1 of 4"},
        {"match case", "alpha", true, {0, 4}, 0, "1 of 2"},
        {"beyond ASCII", QStringLiteral("CAF\u00C9"), false, {5}, 5, "1 of 1"},
        {"from the selected row on", "gamma", false, {3}, 3, "1 of 1"},
        {"no match leaves the selection", "zeta", false, {}, 6, "No matches"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        selectRow(6);
        search(row.text, row.matchCase);
        EXPECT_EQ(matches(), row.rows);
        EXPECT_EQ(pane->currentRow(), row.selected);
        EXPECT_EQ(count(), row.count);
    }
}

TEST_F(Find, NextAndPreviousWrapAroundAndTheCountFollowsTheSelection)
{
    search("alpha");
    ASSERT_EQ(pane->currentRow(), 0);
    const struct {
        bool forward;
        int row;
        const char *count;
    } steps[] = {
        {true, 2, "2 of 4"}, {true, 4, "3 of 4"},  {true, 5, "4 of 4"},
        {true, 0, "1 of 4"}, {false, 5, "4 of 4"}, {false, 4, "3 of 4"},
    };
    for (const auto &step : steps) {
        step.forward ? find->next() : find->previous();
        EXPECT_EQ(pane->currentRow(), step.row);
        EXPECT_EQ(count(), QString::fromLatin1(step.count));
    }
    selectRow(3); // not a match: the count says how many there are
    find->next();
    EXPECT_EQ(pane->currentRow(), 4);
    selectRow(3);
    pane->findBar()->setCount({});
    find->linesShown();
    EXPECT_EQ(count(), QStringLiteral("4 matches"));
}

TEST_F(Find, OpenHoldsTheViewAndNewLinesAreSearchedCloseReleases)
{
    search("beta");
    EXPECT_TRUE(pane->isHeld());
    EXPECT_EQ(pane->currentRow(), 1);
    arriveAndShow({"beta four"});
    EXPECT_EQ(pane->currentRow(), 1) << "held while the strip is open";
    ASSERT_TRUE(searched());
    EXPECT_EQ(matches(), (std::vector<std::uint32_t>{1, 7}));

    find->close();
    EXPECT_TRUE(pane->findBar()->isHidden());
    EXPECT_FALSE(pane->isHeld());
    EXPECT_EQ(pane->currentRow(), 7) << "the newest selected again";
    EXPECT_TRUE(find->finder().text().isEmpty());
}

TEST_F(Find, ClearAndTheCycleRemoveMatchesWhileTheStripIsOpen)
{
    search("alpha");
    ASSERT_EQ(matches().size(), 4u);
    store.clear();
    feed->update();
    ASSERT_TRUE(searched());
    EXPECT_TRUE(matches().empty());
    EXPECT_EQ(count(), QStringLiteral("No matches"));

    for (const char *line : {"alpha 1", "x", "alpha 2"})
        arrive(line);
    clearForCycle();
    arriveAndShow({"alpha 3", "y"});
    ASSERT_TRUE(searched());
    EXPECT_EQ(shownLines(), (std::vector<QString>{"alpha 3", "y"}));
    EXPECT_EQ(matches(), (std::vector<std::uint32_t>{0}));
    find->next();
    EXPECT_EQ(pane->currentRow(), 0);
    EXPECT_EQ(count(), QStringLiteral("1 of 1"));
}

// A search over many lines runs in slices: the strip shows a count that is not final yet
// (the event loop has its turn in between), and it ends with the full count.
TEST_F(Find, ALongSearchRunsInSlicesAndEndsWithTheFullCount)
{
    constexpr int kLines = 1000000;
    for (int i = 0; i < kLines; ++i)
        arrive(i % 4 == 0 ? "needle " + std::to_string(i) : "hay " + std::to_string(i));
    feed->update();
    find->open();
    pane->findBar()->textBox()->setText(QStringLiteral("needle"));
    EXPECT_FALSE(find->finder().isComplete()) << "one slice does not search a million lines";
    EXPECT_TRUE(count().endsWith(QStringLiteral("\u2026"))) << count().toStdString();
    ASSERT_TRUE(searched(120000));
    EXPECT_EQ(matches().size(), std::size_t(kLines / 4));
    EXPECT_EQ(count(), QStringLiteral("1 of 250000"));
}

} // namespace
