// The pane: the hold and its marker, the newest row selected, and where it sits.
#include "line_list_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>

namespace
{

// Starts each test with 200 lines shown and the newest, row 199, selected, as while listening.
class Held : public LineListFixture
{
protected:
    void SetUp() override
    {
        // The base setup comes first, so the pane, list, model and feed exist before lines arrive.
        LineListFixture::SetUp();
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i)
            lines.push_back("line " + std::to_string(i));
        arriveAndShow(lines);
        // The tests below rely on the newest row being selected before any hold.
        ASSERT_EQ(pane->currentRow(), 199);
    }

    // Lines arriving in bursts, the view updated in between as it is while listening.
    void arriveMany(int count)
    {
        for (int i = 0; i < count; ++i) {
            arrive("new " + std::to_string(i));
            // Updates after every hundredth line, so 1000 arrivals give ten updates. The update
            // after the loop shows any remainder when the count is not a multiple of 100.
            if (i % 100 == 99)
                feed->update();
        }
        feed->update();
    }
};

TEST_F(Held, KeepsSelectionAndPositionWhileLinesArriveAndReleaseSelectsTheNewest)
{
    const QModelIndex chosen = model->index(20);
    list->setCurrentIndex(chosen);
    list->scrollTo(chosen, QAbstractItemView::PositionAtTop);
    // The scroll position with row 20 at the top, compared after the arrivals.
    const int scrolled = list->verticalScrollBar()->value();
    pane->setUserHold(true);
    ASSERT_TRUE(pane->isHeld());
    EXPECT_FALSE(pane->heldMarker()->isHidden());

    // While held, the 1000 lines still enter the model, giving 200 + 1000 = 1200 rows. Selection
    // and scroll position stay, and the marker counts the 1000.
    arriveMany(1000);
    EXPECT_EQ(model->rowCount(), 1200) << "lines are still shown in the model";
    EXPECT_EQ(pane->currentRow(), 20);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(pane->heldMarker()->text(), QStringLiteral("Held \u2013 1000 new lines"));

    // Arrives without an update, yet release shows it: 1201 rows, with the newest at index 1200
    // selected.
    arrive("not shown yet");
    pane->setUserHold(false);
    EXPECT_FALSE(pane->isHeld());
    EXPECT_TRUE(pane->heldMarker()->isHidden());
    EXPECT_EQ(model->rowCount(), 1201) << "released: what arrived meanwhile is shown";
    EXPECT_EQ(pane->currentRow(), 1200);
    // After release, each new line again moves the selection to the newest row.
    arriveAndShow({"after"});
    EXPECT_EQ(pane->currentRow(), 1201);
}

// Hold and the find strip each hold the view; it is released only when neither does.
TEST_F(Held, TwoReasonsHoldTheViewAndBothMustGo)
{
    std::vector<bool> changes;
    QObject::connect(pane, &LinePane::heldChanged, window.get(),
                     [&](bool held) { changes.push_back(held); });
    // Row 5 is selected, so a held pane keeps a selection that is not the newest row.
    selectRow(5);
    const struct {
        const char *what;
        bool userHold;
        bool findOpen;
        bool held;
    } steps[] = {
        {"Hold", true, false, true},
        {"and the strip", true, true, true},
        {"Hold off, the strip still open", false, true, true},
        {"the strip closed too", false, false, false},
        {"the strip alone", false, true, true},
        {"and closed", false, false, false},
    };
    // Each step sets both reasons and then delivers a line. The view is held while either reason
    // holds, and heldChanged fires on steps 1, 4, 5 and 6 only.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        pane->setUserHold(step.userHold);
        pane->setFindOpen(step.findOpen);
        arriveAndShow({step.what});
        EXPECT_EQ(pane->isHeld(), step.held);
        EXPECT_EQ(pane->heldMarker()->isHidden(), !step.held);
        EXPECT_EQ(pane->findBar()->isHidden(), !step.findOpen);
        if (step.held) {
            // While held, the line just delivered is past the selected row, even right after a
            // release had selected the newest.
            EXPECT_NE(pane->currentRow(), model->rowCount() - 1);
        } else {
            EXPECT_EQ(pane->currentRow(), model->rowCount() - 1) << "the newest selected";
        }
    }
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false})) << "told once per change";
}

// A clear or the cycle empties a held list as always; the marker counts every line stored.
TEST_F(Held, AClearedListStaysHeldAndTheMarkerCountsOn)
{
    pane->setUserHold(true);
    // Cleared while held, with the update applied at once.
    store.clear();
    feed->update();
    EXPECT_EQ(model->rowCount(), 0);
    arriveAndShow({"a", "b", "c"});
    clearForCycle();
    arriveAndShow({"d"});
    EXPECT_EQ(shownLines(), (std::vector<QString>{"d"}));
    EXPECT_TRUE(pane->isHeld());
    // The count is a, b, c and d: four lines stored since the hold, though the clear left only d
    // shown.
    EXPECT_EQ(pane->heldMarker()->text(), QStringLiteral("Held \u2013 4 new lines"));
    arriveAndShow({"e"});
    EXPECT_EQ(pane->heldMarker()->text(), QStringLiteral("Held \u2013 5 new lines"));
}

using Pane = LineListFixture;

TEST_F(Pane, TakesTheListsPlaceInItsLayoutAndKeepsTheBarsBelowIt)
{
    QLayout *outer = window->layout();
    ASSERT_EQ(outer->count(), 1);
    // The pane holds the single layout slot the list had, and the list is now its child.
    EXPECT_EQ(outer->itemAt(0)->widget(), pane);
    EXPECT_EQ(list->parentWidget(), pane);
    pane->setUserHold(true);
    pane->setFindOpen(true);
    // Lets the layout apply the new geometry before it is compared.
    QApplication::processEvents();
    EXPECT_LT(list->geometry().bottom(), pane->heldMarker()->geometry().top());
    EXPECT_LT(pane->heldMarker()->geometry().bottom(), pane->findBar()->geometry().top());
}

// A right-click inside the selection copies the selection, on another row that row, below the
// rows the selection; in an empty list there is nothing to copy.
TEST_F(Pane, CopyTakesTheSelectionOrTheRowUnderThePointer)
{
    EXPECT_TRUE(pane->copyAt(QPoint(5, 5)).isEmpty()) << "an empty list";
    arriveAndShow({"one", "two", "three"});
    // The centre of a row in viewport coordinates.
    const auto at = [&](int row) { return list->visualRect(model->index(row)).center(); };
    selectRow(1);
    EXPECT_EQ(pane->copyAt(at(1)).text(), QByteArray("two"));
    EXPECT_EQ(pane->copyAt(at(2)).text(), QByteArray("three"));
    // Adds row 0, making the selection rows 0 and 1. Copying inside it gives both, in model order.
    list->selectionModel()->select(model->index(0), QItemSelectionModel::Select);
    EXPECT_EQ(pane->copyAt(at(1)).text(), QByteArray("one\ntwo")) << "in order, one per line";
    // A point near the bottom of the viewport, below the three rows.
    EXPECT_EQ(pane->copyAt(QPoint(5, list->viewport()->height() - 2)).text(),
              QByteArray("one\ntwo"))
        << "below the rows: the selection";
}

} // namespace
