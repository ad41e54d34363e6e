/*
 * A gtest fixture that builds a shown window holding a list view, its model, the pane and the
 * feed, find, save and filter controllers, with a LineStore filled directly by the test. arrive
 * cuts a datagram into lines and appends each to the store, counting them in stored. The feed
 * copies store snapshots into the model only when update is called. The feed's updates reach the
 * filter, then the pane, then find, and a release of the pane's hold asks the feed for an update.
 * Message boxes are recorded instead of shown, and TearDown expects none.
 */
#pragma once

// The features around the list without a window or a socket: a store stands in for the
// receiver, and the pane, the feed, find and save are wired to it as the window wires them.
#include "find_bar.h"
#include "line_delegate.h"
#include "line_feed.h"
#include "line_filter_controller.h"
#include "line_format.h"
#include "line_find_controller.h"
#include "line_list_view.h"
#include "line_model.h"
#include "line_pane.h"
#include "line_saver.h"
#include "line_severity.h"
#include "line_store.h"
#include "message_box.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class LineListFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tk::setRecordMessageBoxes(true);
        // Recording is switched on, then anything left over from an earlier test is dropped, so
        // TearDown's check sees only this test's boxes.
        tk::takeRecordedBoxes();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        list = new LineListView(window.get());
        layout->addWidget(list);
        model = new LineModel(window.get());
        list->setModel(model);
        pane = new LinePane(list, window.get());
        // The pane reads the fixture's counter, which arrive raises once per appended line.
        pane->setStoredCount([this] { return stored; });
        feed = new LineFeed([this] { return store.snapshot(); }, model, window.get());
        find = new LineFindController(pane, model, qobject_cast<LineDelegate *>(list->itemDelegate()),
                                      window.get());
        saver = new LineSaver(model, list, window.get());
        filter = new LineFilterController(pane, model, window.get());
        // The filter hears of new lines before the pane and find, as in the rowsShown path below.
        QObject::connect(feed, &LineFeed::updated, window.get(), [this](int added) {
            filter->linesShown();
            pane->linesShown(added);
            find->linesShown();
        });
        QObject::connect(filter, &LineFilterController::rowsShown, window.get(),
                         [this](int added) {
                             pane->linesShown(added);
                             find->linesShown();
                         });
        // Ending the hold pulls the store's current snapshot into the model at once, without
        // waiting for another arrival.
        QObject::connect(pane, &LinePane::heldChanged, window.get(), [this](bool held) {
            if (!held)
                feed->update();
        });
        window->resize(583, 416);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override
    {
        // Deleting the window also deletes every widget and controller parented to it, before the
        // recorded boxes are checked.
        window.reset();
        EXPECT_TRUE(tk::takeRecordedBoxes().empty());
    }

    // A datagram's line as the receive thread stores it (cut at its first control byte);
    // shown with the next update.
    void arrive(const std::string &datagram, std::uint32_t address = 0x7F000001)
    {
        LineDetails details;
        details.arrivalMs = QDateTime::currentMSecsSinceEpoch();
        details.address = address;
        details.port = 4321;
        for (const std::string_view line : cutter.cut(datagram.data(), datagram.size(), {})) {
            details.severity = lineSeverity(line).bits();
            // stored only counts lines the store accepted.
            ASSERT_TRUE(store.append(line, details));
            ++stored;
        }
    }

    void arriveAndShow(const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines)
            arrive(line);
        // All lines are stored first and then shown by a single update.
        feed->update();
    }

    // The cycle rule's clear, as the receive thread does it before storing a line.
    void clearForCycle() { FreedBlocks freed = store.clearForCycle(); }

    std::vector<QString> shownLines() const
    {
        std::vector<QString> out;
        for (int row = 0; row < model->rowCount(); ++row)
            out.push_back(model->lineText(row));
        return out;
    }

    void selectRow(int row) { list->setCurrentIndex(model->index(row)); }

    LineStore store;
    DatagramLines cutter;
    std::uint64_t stored = 0;
    std::unique_ptr<QWidget> window;
    LineListView *list = nullptr;
    LineModel *model = nullptr;
    LinePane *pane = nullptr;
    LineFeed *feed = nullptr;
    LineFindController *find = nullptr;
    LineSaver *saver = nullptr;
    LineFilterController *filter = nullptr;
};
