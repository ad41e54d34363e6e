// Working with the lines through the window, end to end: line formats over real UDP, the
// hold and find shortcuts, arrival time, the context menu and the options remembered between
// runs. The features' own behaviour is tested on their classes (test_line_pane.cpp and kin).
#include "filter_bar.h"
#include "find_bar.h"
#include "line_filter_controller.h"
#include "line_find_controller.h"
#include "line_pane.h"
#include "line_recording.h"
#include "line_saver.h"
#include "line_selection.h"
#include "remembered_options.h"
#include "colour_codes_choice.h"
#include "line_delegate.h"
#include "line_severity.h"
#include "severity_display.h"
#include "line_highlights.h"
#include "line_model.h"
#include "monitor_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <string>
#include <vector>

namespace
{

using Work = MonitorFixture;

// The test stands in for the receive thread (nothing listens): lines arrive as a receive
// thread's do, and the window is told.
void arrive(TForm1 &form, const std::string &bytes, std::int64_t arrivalMs = 0)
{
    // An arrival time of zero means now; a test passes a fixed time only where it checks the time
    // drawn. The address and port are fixed, so each line that arrives here carries the same
    // sender.
    LineDetails details;
    details.arrivalMs = arrivalMs ? arrivalMs : QDateTime::currentMSecsSinceEpoch();
    details.address = 0x7F000001;
    details.port = 4321;
    // The bytes are stored before the window is told, so the notice finds them already there. The
    // store cuts them by the line format in force at this call, which is why a later change of
    // format leaves these lines as they are.
    form.receiver().lines().storeDatagram(bytes.data(), bytes.size(), details);
    form.receiver().notifyLines();
}

// Reads the model's rows, not the store, so the result is what the list shows after the cycle, a
// filter or collapsing.
std::vector<QString> shownLines(const TForm1 &form)
{
    std::vector<QString> out;
    for (int row = 0; row < form.lines()->rowCount(); ++row)
        out.push_back(form.lines()->lineText(row));
    return out;
}

// Until the view shows every line stored so far.
bool viewCaughtUp(TForm1 &form)
{
    // Turns true once the model has a row for each line the store holds, and gives up after 5 s.
    // Where a filter or Collapse Repeats hides lines the two counts differ, so it suits only the
    // tests that show every line.
    return QTest::qWaitFor(
        [&] { return std::size_t(form.lines()->rowCount()) == form.receiver().lines().lineCount(); }, 5000);
}

int currentRow(const TForm1 &form)
{
    const QModelIndex current = form.lb1()->currentIndex();
    // No current index, as in an empty list after a Clear, gives -1 rather than a row.
    return current.isValid() ? current.row() : -1;
}

// Each row: datagrams sent over UDP after the options were set, and the lines the list then
// holds. Real datagrams, so the receive loop's own path is what is tested.
TEST_F(Work, LineFormatsCutDatagramsAsTheDeviceMeant)
{
    // A datagram of 1601 bytes loses its last byte: "ab\n" plus 1598 y's keeps "ab" and 1597 y's,
    // and 1600 x's plus a newline keeps all 1600 x's, the break being the byte dropped.
    const std::string x1600(1600, 'x');
    // Fields: the options to set (split at breaks, remove colour codes, the cycle typed into its
    // box), the datagrams to send and the lines expected. A cycle of "3" lets three lines in and
    // empties the list for the fourth, so 1 to 5 leave 4 and 5, and its count runs on across
    // datagrams.
    const struct {
        const char *what;
        bool split;
        bool colours;
        const char *cycle;
        std::vector<std::string> datagrams;
        std::vector<std::string> lines;
    } rows[] = {
        {"options off: one line a datagram, cut at CR", false, false, "0", {"a\r\nb"}, {"a"}},
        {"options off: an escape cuts the line", false, false, "0", {"\x1b[31mred"}, {""}},
        {"colour codes removed",
         false,
         true,
         "0",
         {"\x1b[0;32mI (312) wifi: connected\x1b[0m", "disk \x1b[1;31mFULL\x1b[0m"},
         {"I (312) wifi: connected", "disk FULL"}},
        {"colour codes removed, the rest still cut at a break",
         false,
         true,
         "0",
         {"\x1b[1mone\x1b[0m\r\ntwo"},
         {"one"}},
        {"CR LF, CR and LF each end a line",
         true,
         false,
         "0",
         {"one\r\ntwo\r\n", "a\rb\nc"},
         {"one", "two", "a", "b", "c"}},
        {"empty parts between breaks are lines",
         true,
         false,
         "0",
         {"a\n\nb", "\r\n"},
         {"a", "", "b", ""}},
        {"each part cut at its own control byte",
         true,
         false,
         "0",
         {"a\tb\nc\x01"
          "d\ne"},
         {"a", "c", "e"}},
        {"both: colours gone, then split",
         true,
         true,
         "0",
         {"\x1b[32mok\x1b[0m\r\n\x1b[31mfail\x1b[0m\r\n"},
         {"ok", "fail"}},
        {"a split meets the 1600-byte limit",
         true,
         false,
         "0",
         {"ab\n" + std::string(1598, 'y'), x1600 + "\n"},
         {"ab", std::string(1597, 'y'), x1600}},
        {"each line goes through the cycle rule", true, false, "3", {"1\n2\n3\n4\n5"}, {"4", "5"}},
        {"the cycle counts lines across datagrams", true, false, "3", {"1\n2", "3\n4"}, {"4"}},
    };
    // Datagrams go to this port over UDP, so the lines take the same path as a device's.
    const int port = listen();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The options are set before the Clear, so the list starts each row empty and shows only
        // the row's own lines.
        form->splitLinesAction()->setChecked(row.split);
        form->colourCodes()->removeAction()->setChecked(row.colours);
        form->neCycle()->setText(QString::fromLatin1(row.cycle));
        QTest::mouseClick(form->btnClear(), Qt::LeftButton);
        // Compared at the end to show that the row stored lines.
        const std::uint64_t before = form->receiver().lines().storedCount();
        for (const std::string &datagram : row.datagrams) {
            // One at a time, so that the order and the cycle are those of the row.
            const std::uint64_t now = form->receiver().lines().storedCount();
            // Cuts the datagram the way the store will, with the same options, to learn how far
            // storedCount must climb before the next datagram may be sent; an escape with the
            // options off still gives one line, an empty one.
            const std::size_t lines =
                DatagramLines()
                    .cut(datagram.data(), datagram.size(), {row.split, row.colours})
                    .size();
            sendDatagram(port, datagram);
            // Each wait lets the receive loop store this datagram's lines, so the next one cannot
            // overtake it and the cycle counts in the row's order.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return form->receiver().lines().storedCount() >= now + lines; }, 5000));
        }
        ASSERT_TRUE(viewCaughtUp(*form));
        std::vector<QString> expected;
        for (const std::string &line : row.lines)
            expected.push_back(QString::fromLatin1(line.data(), qsizetype(line.size())));
        EXPECT_EQ(shownLines(*form), expected);
        EXPECT_GT(form->receiver().lines().storedCount(), before);
        // After each row the newest row is the current one, whatever the options cut.
        EXPECT_EQ(currentRow(*form), form->lines()->rowCount() - 1) << "newest selected";
    }
    // takeRecordedBoxes hands back the boxes recorded so far; an empty list means no row led to
    // one.
    EXPECT_TRUE(tk::takeRecordedBoxes().empty());
}

// A change of format applies to lines received after it; lines already there stay.
TEST_F(Work, LineFormatsApplyToLinesThatArriveAfterTheChange)
{
    // With split off, "a\nb" is cut at the LF and gives "a"; with split on, "c\nd" gives both
    // lines; with it off again, "e\nf" gives "e". The list then holds a, c, d, e.
    arrive(*form, "a\nb");
    form->splitLinesAction()->setChecked(true);
    arrive(*form, "c\nd");
    form->splitLinesAction()->setChecked(false);
    arrive(*form, "e\nf");
    ASSERT_TRUE(viewCaughtUp(*form));
    EXPECT_EQ(shownLines(*form), (std::vector<QString>{"a", "c", "d", "e"}));
}

// Each test starts with 200 lines in the list, nothing held, and the newest, row 199, selected.
class WindowHold : public MonitorFixture
{
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        form->resize(583, 416);
        for (int i = 0; i < 200; ++i)
            arrive(*form, "line " + std::to_string(i));
        ASSERT_TRUE(viewCaughtUp(*form));
        // Checked before any hold, so a later change of current row can only come from the hold
        // under test.
        ASSERT_EQ(currentRow(*form), 199);
    }
};

TEST_F(WindowHold, PauseAndScrollLockHoldAndRelease)
{
    // The window is made active and the list focused, so the key clicks reach the list and its
    // shortcuts as typed keys would.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->lb1()->setFocus();
    // Each key toggles the same hold: the first press holds and checks the Hold action, the second
    // releases.
    for (const Qt::Key key : {Qt::Key_Pause, Qt::Key_ScrollLock}) {
        QTest::keyClick(form->lb1(), key);
        EXPECT_TRUE(form->pane()->isHeld()) << key;
        EXPECT_TRUE(form->holdAction()->isChecked());
        QTest::keyClick(form->lb1(), key);
        EXPECT_FALSE(form->pane()->isHeld()) << key;
    }
}

// A Clear or the cycle empties a held list as always; the hold stays.
TEST_F(WindowHold, ClearAndCycleEmptyAHeldList)
{
    form->holdAction()->trigger();
    // Clear empties the list even though the Hold is on.
    QTest::mouseClick(form->btnClear(), Qt::LeftButton);
    EXPECT_EQ(form->lines()->rowCount(), 0);
    // With a cycle of 3 the fourth line, "d", empties the list and is left alone in it. The marker
    // counts all four lines that came since the Hold, not the one row shown.
    form->neCycle()->setText(QStringLiteral("3"));
    for (const char *line : {"a", "b", "c", "d"})
        arrive(*form, line);
    ASSERT_TRUE(viewCaughtUp(*form));
    EXPECT_EQ(shownLines(*form), (std::vector<QString>{"d"}));
    EXPECT_TRUE(form->pane()->isHeld());
    EXPECT_EQ(form->pane()->heldMarker()->text(), QStringLiteral("Held \u2013 4 new lines"));
}

// Seven lines where "alpha", ignoring case, is found in rows 0, 2, 4 and 5: in capitals, inside
// "alphabet", and after the two UTF-8 bytes of "é".
class WindowFind : public MonitorFixture
{
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        for (const char *line : {"alpha one", "Beta two", "ALPHA three", "gamma", "alphabet",
                                 "caf\xc3\xa9 Alpha", "omega"})
            arrive(*form, line);
        ASSERT_TRUE(viewCaughtUp(*form));
    }

    // Types text into the find strip and waits until the search is through.
    void search(const QString &text, bool matchCase = false)
    {
        // Match Case is set before the text is typed, so the search already uses it; the box is
        // cleared first so earlier text does not join the new one, and the wait ends when the
        // finder is through every line.
        form->find()->open();
        form->pane()->findBar()->setMatchCase(matchCase);
        form->pane()->findBar()->textBox()->clear();
        QTest::keyClicks(form->pane()->findBar()->textBox(), text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->find()->finder().isComplete(); }, 5000));
    }

    // The rows that match, as the finder holds them.
    std::vector<std::uint32_t> matches() const { return form->find()->finder().matches(); }
    // The strip's count, as "n of m".
    QString count() const { return form->pane()->findBar()->countText(); }
};

TEST_F(WindowFind, EnterAndF3GoFromMatchToMatchAndWrapAround)
{
    search("alpha");
    // The search starts from the newest row, 6, finds no match after it and wraps to the first,
    // row 0.
    ASSERT_EQ(currentRow(*form), 0) << "the first match from the newest row on wraps";
    QLineEdit *box = form->pane()->findBar()->textBox();
    // Return, Enter and F3 step forward, with Shift back. From row 0: 2, 4, 5, then past the last
    // match to 0, then Shift back to 5 and 4; the count follows the match number.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
        QString count;
    } steps[] = {
        {Qt::Key_Return, {}, 2, "2 of 4"},
        {Qt::Key_Enter, {}, 4, "3 of 4"},
        {Qt::Key_F3, {}, 5, "4 of 4"},
        {Qt::Key_Return, {}, 0, "1 of 4"},                // wraps to the first
        {Qt::Key_Return, Qt::ShiftModifier, 5, "4 of 4"}, // and back to the last
        {Qt::Key_F3, Qt::ShiftModifier, 4, "3 of 4"},
    };
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    for (const auto &step : steps) {
        // The keys go to the strip's text box, where the user would type them.
        QTest::keyClick(box, step.key, step.modifiers);
        EXPECT_EQ(currentRow(*form), step.row) << step.key << " " << step.modifiers;
        EXPECT_EQ(count(), step.count);
    }
}

TEST_F(WindowFind, CtrlFOpensHoldsAndEscClosesAndReleases)
{
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->lb1()->setFocus();
    // Ctrl+F is typed on the list, not the strip, to show it opens the strip from there.
    QTest::keyClick(form->lb1(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_FALSE(form->pane()->findBar()->isHidden());
    EXPECT_TRUE(form->pane()->findBar()->textBox()->hasFocus());
    // Opening the strip holds the view, so a match is not pulled away by new lines.
    EXPECT_TRUE(form->pane()->isHeld());
    QTest::keyClicks(form->pane()->findBar()->textBox(), QStringLiteral("beta"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->find()->finder().isComplete(); }, 5000));
    // "beta" matches "Beta two" with case ignored, so row 1 is the current row.
    EXPECT_EQ(currentRow(*form), 1);
    // The new line becomes row 7; the current row stays on the match.
    arrive(*form, "beta four");
    ASSERT_TRUE(viewCaughtUp(*form));
    EXPECT_EQ(currentRow(*form), 1) << "held while the strip is open";
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->find()->finder().isComplete(); }, 5000));
    // The finder also searches lines that come while the strip is open, so the matches are rows 1
    // and 7.
    EXPECT_EQ(matches(), (std::vector<std::uint32_t>{1, 7})) << "new lines are searched";

    // Esc closes the strip and releases the hold; the view then goes back to the newest row, 7.
    QTest::keyClick(form->pane()->findBar()->textBox(), Qt::Key_Escape);
    EXPECT_TRUE(form->pane()->findBar()->isHidden());
    EXPECT_FALSE(form->pane()->isHeld());
    EXPECT_EQ(currentRow(*form), 7) << "the newest selected again";
}

class WindowSave : public MonitorFixture
{
protected:
    // A file that will not open gives a marker text rather than empty bytes, so a failed check can
    // tell a missing file from an empty one.
    static QByteArray contents(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    // The folder the dialog is steered to; QTemporaryDir removes it with the fixture.
    QTemporaryDir dir;
};

// The dialog opens where the last save went, with its kind and a name with the date; a name
// typed without a suffix gets the kind's, and a suffix typed picks the kind.
TEST_F(WindowSave, TheDialogRemembersFolderAndKindAndAddsTheSuffix)
{
    // One line is enough: each kind of file writes at least its header or this line, and the
    // checks look only at the first bytes.
    arrive(*form, "say \"hi\"");
    ASSERT_TRUE(viewCaughtUp(*form));
    // The first dialog is expected to open in the working folder, as nothing has been saved yet.
    const QString folder = QDir::currentPath();
    struct Step {
        const char *typed;
        int filter; // the kind picked in the dialog: 0 plain, 1 tab-separated, 2 JSON Lines
        const char *saved;
        const char *startsWith; // the saved file's first bytes
    } steps[] = {
        {"mixed", 1, "mixed.tsv", "time\tsender\tline\n"},
        {"again", -1, "again.tsv", "time\tsender\tline\n"}, // the kind used last
        {"other.jsonl", -1, "other.jsonl", "{\"time\":\""},
        {"plain.txt", 1, "plain.txt", "say \"hi\"\n"},
    };
    QString expectedFolder = folder;
    // The plain kind is the one shown before any save.
    int expectedFilter = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.typed);
        QString shownFolder, shownName;
        // Starts at -2, which indexOf never returns, so a hook that did not run cannot pass the
        // check.
        int shownFilter = -2;
        // The hook first records what the dialog shows, then moves it to the temporary folder,
        // picks a kind only where the step names one, and types the name. Accept is queued, so it
        // runs after the hook has returned and the saver has gone on with the dialog.
        form->saver()->setDialogHook([&](QFileDialog *dialog) {
            shownFolder = dialog->directory().absolutePath();
            shownName = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            shownFilter = dialog->nameFilters().indexOf(dialog->selectedNameFilter());
            dialog->setDirectory(dir.path());
            if (step.filter >= 0)
                dialog->selectNameFilter(dialog->nameFilters().at(step.filter));
            dialog->selectFile(QString::fromUtf8(step.typed));
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        });
        form->saveAction()->trigger();
        // Saving runs on after the dialog closes; isBusy is false once it has finished, and only
        // then is the file read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->saver()->isBusy(); }, 10000));
        EXPECT_EQ(shownFolder, expectedFolder);
        EXPECT_EQ(shownFilter, expectedFilter);
        // The name offered is "lines-" with four, two, two and six digits, then the suffix of one
        // of the three kinds.
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^lines-\d{4}-\d\d-\d\d-\d{6}\.(txt|tsv|jsonl)$)"))
                        .match(shownName)
                        .hasMatch())
            << shownName.toStdString();
        EXPECT_TRUE(contents(dir.filePath(QString::fromUtf8(step.saved))).startsWith(step.startsWith))
            << contents(dir.filePath(QString::fromUtf8(step.saved))).toStdString();
        // The next dialog should open where this one saved, with the kind of the suffix saved:
        // "mixed" picked as tab-separated becomes mixed.tsv, so the next starts on kind 1;
        // "plain.txt" saves plain even with kind 1 picked, since a typed suffix chooses the kind.
        expectedFolder = QDir(dir.path()).absolutePath();
        const QString suffix = QFileInfo(QString::fromUtf8(step.saved)).suffix();
        expectedFilter = suffix == "tsv" ? 1 : suffix == "jsonl" ? 2 : 0;
    }
    EXPECT_TRUE(tk::takeRecordedBoxes().empty());
}

// Options that cannot be written still apply, and the user hears of it once, not per change.
TEST_F(Work, OptionsThatCannotBeRememberedAreSaidOnce)
{
    // The warning is said once; resetting it here and again at the end keeps one test's warning
    // from silencing another's.
    resetRememberedOptionsWarning();
    // A folder where the settings file goes: no one can write the file, root neither.
    const QString file = QSettings().fileName();
    QFile::remove(file);
    // The settings path is made a folder, so the settings file cannot be written there.
    ASSERT_TRUE(QDir().mkpath(file));
    // Three changes, to check that they bring one box and not three.
    form->arrivalTimeAction()->setChecked(true);
    form->splitLinesAction()->setChecked(true);
    form->arrivalTimeAction()->setChecked(false);
    const auto boxes = tk::takeRecordedBoxes();
    // The folder is removed before the asserts, so a failing check, which leaves the test early,
    // does not leave it in the way of later tests.
    EXPECT_TRUE(QDir().rmdir(file));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
    // The box names the settings file that could not be written.
    EXPECT_TRUE(boxes[0].text.contains(file)) << boxes[0].text.toStdString();
    EXPECT_TRUE(form->splitLinesAction()->isChecked());
    // Split on and colour codes kept: the options took effect though they were not written.
    EXPECT_EQ(form->receiver().lines().lineFormat(), (LineFormat{true, false})) << "it applies";
    resetRememberedOptionsWarning();
}

// Ten lines, with row 3 holding quotes so a saved tab-separated file shows how quotes are written.
// The window is active and the list focused, so clicks and keys act as the user's would.
class Range : public MonitorFixture
{
protected:
    void SetUp() override
    {
        MonitorFixture::SetUp();
        for (int i = 0; i < 10; ++i)
            arrive(*form, "line " + std::to_string(i) + (i == 3 ? " \"quoted\"" : ""));
        ASSERT_TRUE(viewCaughtUp(*form));
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->lb1()->setFocus();
    }

    QPoint rowPoint(int row) const
    {
        // The centre of the row's rectangle, in viewport coordinates, where the clicks land.
        return form->lb1()->visualRect(form->lines()->index(row)).center();
    }
    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        // Mouse clicks go to the viewport, since the list takes its mouse events there.
        QTest::mouseClick(form->lb1()->viewport(), Qt::LeftButton, modifiers, rowPoint(row));
    }
    std::vector<int> selected() const
    {
        // Each run covers its rows from first to last, both included; they are put out one row
        // number each.
        std::vector<int> rows;
        for (const RowRun &run : selectedRowRuns(form->lb1()->selectionModel()))
            for (int row = run.first; row <= run.last; ++row)
                rows.push_back(row);
        return rows;
    }
    QString copied()
    {
        // Copy is asked with Ctrl+C on the list, and the result read back from the clipboard.
        QTest::keyClick(form->lb1(), Qt::Key_C, Qt::ControlModifier);
        return QGuiApplication::clipboard()->text();
    }
};

// Each way of selecting several lines holds the view while lines arrive; the marker says so.
TEST_F(Range, SeveralLinesHoldTheViewWhileLinesArrive)
{
    const struct {
        const char *what;
        std::function<void()> select;
        std::vector<int> rows;
    } rows[] = {
        {"Shift+click", [this] { click(2); click(4, Qt::ShiftModifier); }, {2, 3, 4}},
        {"Ctrl+click", [this] { click(1); click(5, Qt::ControlModifier); }, {1, 5}},
        {"Shift+Up", [this] {
             // Row 6 is clicked, then two Shift+Up extend the selection to 5 and 4, giving 4, 5
             // and 6.
             click(6);
             QTest::keyClick(form->lb1(), Qt::Key_Up, Qt::ShiftModifier);
             QTest::keyClick(form->lb1(), Qt::Key_Up, Qt::ShiftModifier);
         }, {4, 5, 6}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Each way starts from the newest line selected and nothing held, whatever the previous
        // one left.
        form->pane()->selectNewest();
        ASSERT_FALSE(form->pane()->isHeld());
        row.select();
        EXPECT_EQ(selected(), row.rows);
        EXPECT_TRUE(form->pane()->isRangeHeld());
        // The two lines still join the model while the view is held.
        const int rowsBefore = form->lines()->rowCount();
        arrive(*form, "while selected");
        arrive(*form, "and another");
        ASSERT_TRUE(viewCaughtUp(*form));
        EXPECT_EQ(form->lines()->rowCount(), rowsBefore + 2);
        EXPECT_EQ(selected(), row.rows) << "the range stays while lines arrive";
        EXPECT_FALSE(form->pane()->heldMarker()->isHidden());
        // The marker names how many rows are selected and the two lines that came since.
        EXPECT_EQ(form->pane()->heldMarker()->text(),
                  QStringLiteral("Held \u2013 %1 lines selected (Esc releases) \u2013 2 new lines")
                      .arg(row.rows.size()));
        QString expected;
        // Copy's text is the rows' lines joined by newlines, with none after the last.
        for (const int r : row.rows)
            expected += (expected.isEmpty() ? "" : "\n") + form->lines()->lineText(r);
        EXPECT_EQ(copied(), expected) << "Copy gives the rows, one per line";
        // Esc lets go of the range and the view selects the newest line again, now two rows
        // further on.
        QTest::keyClick(form->lb1(), Qt::Key_Escape);
        EXPECT_FALSE(form->pane()->isHeld());
        EXPECT_TRUE(form->pane()->heldMarker()->isHidden());
        EXPECT_EQ(selected(), std::vector<int>{form->lines()->rowCount() - 1})
            << "released: the newest line is selected again";
    }
}

// Back to one line, End or a clear release the view as Esc does.
TEST_F(Range, OneLineEndOrClearRelease)
{
    const struct {
        const char *what;
        std::function<void()> release;
    } rows[] = {
        {"a click on one line", [this] { click(7); }},
        {"End", [this] { QTest::keyClick(form->lb1(), Qt::Key_End); }},
        {"Clear", [this] { QTest::mouseClick(form->btnClear(), Qt::LeftButton); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Tops the list up to 10 rows when it has fewer, so rows 2 and 5 can be clicked.
        for (int i = form->lines()->rowCount(); i < 10; ++i)
            arrive(*form, "refill " + std::to_string(i));
        ASSERT_TRUE(viewCaughtUp(*form));
        click(2);
        click(5, Qt::ShiftModifier);
        ASSERT_TRUE(form->pane()->isRangeHeld());
        row.release();
        // A line after the release must move the current row to it, as an unheld view does.
        arrive(*form, "after");
        ASSERT_TRUE(viewCaughtUp(*form));
        EXPECT_FALSE(form->pane()->isHeld());
        EXPECT_EQ(currentRow(*form), form->lines()->rowCount() - 1);
        EXPECT_EQ(selected().size(), 1u);
    }
}

// A line that arrives while Ctrl or Shift is held down is selected alone, as with no key.
TEST_F(Range, ANewLineIsSelectedAloneWhateverKeyIsHeld)
{
    const std::pair<Qt::Key, Qt::KeyboardModifier> keys[] = {
        {Qt::Key_Control, Qt::ControlModifier}, {Qt::Key_Shift, Qt::ShiftModifier}};
    for (const auto &[key, modifier] : keys) {
        click(3);
        // The key is pressed and not released, so the modifier is down while the line arrives.
        QTest::keyPress(form->lb1(), key, modifier);
        // Checked so that the line's arrival really happens with the modifier down.
        ASSERT_EQ(QGuiApplication::keyboardModifiers(), modifier);
        arrive(*form, "while a key is held");
        ASSERT_TRUE(viewCaughtUp(*form));
        QTest::keyRelease(form->lb1(), key, Qt::NoModifier);
        // The new line was not added to a selection or made a range from it; it is selected alone
        // and nothing is held.
        EXPECT_EQ(selected(), std::vector<int>{form->lines()->rowCount() - 1}) << key;
        EXPECT_FALSE(form->pane()->isHeld()) << key;
    }
}

// A range under the user's Hold: letting go of the range leaves the Hold.
TEST_F(Range, HoldOutlivesTheRange)
{
    // The Hold is taken before the range, so letting go of the range has a Hold left to keep.
    form->holdAction()->trigger();
    click(2);
    click(4, Qt::ShiftModifier);
    // Rows 2 to 4 make three lines selected.
    EXPECT_TRUE(form->pane()->heldMarker()->text().contains("3 lines selected"));
    QTest::keyClick(form->lb1(), Qt::Key_Escape);
    EXPECT_TRUE(form->pane()->isHeld());
    // The marker returns to the Hold's own text, with no lines come since.
    EXPECT_EQ(form->pane()->heldMarker()->text(), QStringLiteral("Held \u2013 0 new lines"));
    // The range is let go of but the current row, 4, stays selected.
    EXPECT_EQ(selected(), std::vector<int>{4});
}

TEST_F(Range, CtrlASelectsEveryLineAndSaveSelectedSavesTheRange)
{
    // Ctrl+A selects all ten rows and, being several lines, holds the view.
    QTest::keyClick(form->lb1(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected().size(), 10u);
    EXPECT_TRUE(form->pane()->isRangeHeld());
    QTest::keyClick(form->lb1(), Qt::Key_Escape);
    click(2);
    click(4, Qt::ShiftModifier);
    click(8, Qt::ControlModifier);
    // Row 10, after the selection, must not be saved.
    arrive(*form, "not selected");
    ASSERT_TRUE(viewCaughtUp(*form));
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("selected.tsv"));
    // The last argument set to true saves the selected rows only, which the file then shows.
    ASSERT_TRUE(form->saver()->save(name, SaveFormat::TabSeparated, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->saver()->isBusy(); }, 10000));
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    // The text after each row's last tab is the line column. The header gives "line"; row 3,
    // holding quotes, is put in quotes with each quote doubled; the empty last part after the
    // final newline has no tab, so lastIndexOf gives -1, mid(0) is empty and the list ends with
    // "".
    for (const QByteArray &row : file.readAll().split('\n'))
        lines.append(QString::fromUtf8(row.mid(row.lastIndexOf('\t') + 1)));
    EXPECT_EQ(lines, (QStringList{"line", "line 2", "\"line 3 \"\"quoted\"\"\"", "line 4",
                                  "line 8", ""}));
    // The context menu's Copy inside the selection takes the selection.
    QListView *list = form->lb1();
    // The menu is asked for at row 3, inside the selection, so Copy takes the whole selection; the
    // copied text has no quoting.
    Q_EMIT list->customContextMenuRequested(rowPoint(3));
    auto *menu = list->findChild<QMenu *>(QStringLiteral("lineMenu"));
    ASSERT_NE(menu, nullptr);
    menu->actions().first()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("line 2\nline 3 \"quoted\"\nline 4\nline 8"));
    // The menu is closed so it does not stay open for later tests.
    menu->close();
}

// The time is drawn before the line, not part of it: the row is wider, Copy gives the line.
TEST_F(Work, ArrivalTimeIsDrawnNotCopied)
{
    // A fixed arrival time gives a known time text to measure, 07:08:09.010.
    arrive(*form, "reading 42",
           QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)).toMSecsSinceEpoch());
    ASSERT_TRUE(viewCaughtUp(*form));
    auto *delegate = qobject_cast<LineDelegate *>(form->lb1()->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The option is made with the list's font, so sizeHint measures as the list draws.
    QStyleOptionViewItem option;
    option.initFrom(form->lb1());
    option.font = form->lb1()->font();
    option.fontMetrics = QFontMetrics(option.font);
    const QModelIndex index = form->lines()->index(0);
    // The row's width with the time off, to compare once the time is on.
    const int plainWidth = delegate->sizeHint(option, index).width();

    form->arrivalTimeAction()->setChecked(true);
    EXPECT_TRUE(delegate->showsArrivalTime());
    // The row grows by at least the drawn time's width.
    EXPECT_GE(delegate->sizeHint(option, index).width(),
              plainWidth + option.fontMetrics.horizontalAdvance(QStringLiteral("07:08:09.010")));
    // The model gives the arrival time in milliseconds, as the line arrived with it.
    EXPECT_EQ(form->lines()->data(index, LineModel::ArrivalRole).toLongLong(),
              QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)).toMSecsSinceEpoch());
    form->lb1()->setFocus();
    QTest::keyClick(form->lb1(), Qt::Key_C, Qt::ControlModifier);
    // Copy gives the line alone, without the time drawn before it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("reading 42"));
}

TEST_F(Work, OptionsStartOffAndAreRememberedBetweenRuns)
{
    // The five checkable options the test turns on and expects back in the next run.
    QAction *options[] = {form->arrivalTimeAction(), form->splitLinesAction(),
                          form->colourCodes()->removeAction(), form->longDatagramsAction(),
                          form->filter()->collapseAction()};
    for (QAction *option : options) {
        EXPECT_TRUE(option->isCheckable());
        EXPECT_FALSE(option->isChecked()) << option->text().toStdString();
    }
    EXPECT_FALSE(form->pane()->findBar()->matchCase());
    EXPECT_EQ(form->receiver().lines().lineFormat(), LineFormat{});

    for (QAction *option : options)
        option->setChecked(true);
    form->pane()->findBar()->setMatchCase(true);
    // The first window is destroyed and a new one made, which starts from what the first left in
    // the settings.
    form.reset();
    form = std::make_unique<TForm1>();
    EXPECT_TRUE(form->arrivalTimeAction()->isChecked());
    EXPECT_TRUE(form->splitLinesAction()->isChecked());
    EXPECT_TRUE(form->colourCodes()->removeAction()->isChecked());
    EXPECT_TRUE(form->longDatagramsAction()->isChecked());
    EXPECT_TRUE(form->filter()->collapseAction()->isChecked());
    // With Collapse Repeats remembered, the model has a filter as soon as the window opens.
    EXPECT_NE(form->lines()->filter(), nullptr) << "repeats are collapsed from the start";
    EXPECT_TRUE(form->pane()->findBar()->matchCase());
    // Split and colour removal fill the first two fields of the line format, as in the other
    // tests, and the third is now on too.
    EXPECT_EQ(form->receiver().lines().lineFormat(), (LineFormat{true, true, true}));
    EXPECT_TRUE(qobject_cast<LineDelegate *>(form->lb1()->itemDelegate())->showsArrivalTime());
}

// The level is read as each line of a datagram arrives, with the colour codes removed or not,
// and the options that draw it start off and are remembered between runs.
TEST_F(Work, SeverityIsReadAsLinesArriveAndItsOptionsAreRemembered)
{
    // Colour codes removed and split on, so the datagram gives three lines and the warning line
    // loses its codes.
    form->colourCodes()->removeAction()->setChecked(true);
    form->splitLinesAction()->setChecked(true);
    arrive(*form, "<11>disk gone\n\x1B[0;33mW (12) wifi: retry\x1B[0m\nplain\n");
    ASSERT_TRUE(viewCaughtUp(*form));
    ASSERT_EQ(form->lines()->rowCount(), 3);
    // The model gives the severity as an integer; its low byte is read back into a LineSeverity.
    const auto severityOf = [&](int row) {
        return LineSeverity::fromBits(
            std::uint8_t(form->lines()->data(form->lines()->index(row), LineModel::SeverityRole)
                             .toInt()));
    };
    // The "<11>" prefix is expected to read as a syslog error, the "W (12)" header as a warning
    // level, and "plain" as no level at all.
    EXPECT_EQ(severityOf(0), (LineSeverity{SeverityKind::Syslog, SeverityLevel::Error}));
    EXPECT_EQ(severityOf(1), (LineSeverity{SeverityKind::Level, SeverityLevel::Warning}));
    EXPECT_FALSE(severityOf(2).known());
    EXPECT_EQ(form->lines()->lineText(1), QStringLiteral("W (12) wifi: retry"));

    auto *delegate = qobject_cast<LineDelegate *>(form->lb1()->itemDelegate());
    QAction *colour = form->severity()->colourAction();
    QAction *tidy = form->severity()->tidyAction();
    EXPECT_FALSE(colour->isChecked());
    EXPECT_FALSE(tidy->isChecked());
    EXPECT_FALSE(delegate->coloursBySeverity());
    EXPECT_FALSE(form->lines()->describesHeaders());
    // Turning the two options on sets both the delegate and the model's describesHeaders.
    colour->setChecked(true);
    tidy->setChecked(true);
    EXPECT_TRUE(delegate->coloursBySeverity());
    EXPECT_TRUE(delegate->tidiesHeaders());
    EXPECT_TRUE(form->lines()->describesHeaders());
    // The new window reads both options back, so the delegate draws with them from the start.
    form.reset();
    form = std::make_unique<TForm1>();
    delegate = qobject_cast<LineDelegate *>(form->lb1()->itemDelegate());
    EXPECT_TRUE(form->severity()->colourAction()->isChecked());
    EXPECT_TRUE(form->severity()->tidyAction()->isChecked());
    EXPECT_TRUE(delegate->coloursBySeverity());
    EXPECT_TRUE(delegate->tidiesHeaders());
}

// "Colour Codes" is a choice of three; a settings file from before the choice, with Remove
// Colour Codes on, opens as Remove. Shown as colours, a line keeps its codes for drawing and
// shows its text without them.
TEST_F(Work, ColourCodesAreAChoiceThatKeepsTheOldSettingsMeaning)
{
    // The window is closed first, and the settings are changed before a new one reads them.
    form.reset();
    // Without the new key and with the old yes/no key on, the old settings' meaning is what the
    // window gets.
    QSettings().remove(QStringLiteral("lines/colourCodes"));
    QSettings().setValue(QStringLiteral("lines/removeColourCodes"), true);
    form = std::make_unique<TForm1>();
    ColourCodesChoice *choice = form->colourCodes();
    EXPECT_TRUE(choice->removeAction()->isChecked());
    // The old option opens as Remove: colour codes removed, no split.
    EXPECT_EQ(form->receiver().lines().lineFormat(), (LineFormat{false, true}));

    // Choosing Colours unchecks Remove, sets the fourth field of the format, and writes the old
    // key off.
    choice->coloursAction()->setChecked(true);
    EXPECT_FALSE(choice->removeAction()->isChecked());
    EXPECT_EQ(form->receiver().lines().lineFormat(), (LineFormat{false, false, false, true}));
    EXPECT_FALSE(QSettings().value(QStringLiteral("lines/removeColourCodes")).toBool());
    form.reset();
    form = std::make_unique<TForm1>();
    choice = form->colourCodes();
    EXPECT_TRUE(choice->coloursAction()->isChecked());

    const int port = listen();
    // Sent over UDP, so the receive loop stores both forms of the line.
    sendDatagram(port, std::string("\x1b[0;32mI (42) boot: ok\x1b[0m"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->receiver().lines().storedCount() >= 1; }, 5000));
    ASSERT_TRUE(viewCaughtUp(*form));
    // The text shown has no colour codes, while ColouredTextRole keeps them for drawing.
    EXPECT_EQ(shownLines(*form), std::vector<QString>{QStringLiteral("I (42) boot: ok")});
    EXPECT_EQ(form->lines()->index(0).data(LineModel::ColouredTextRole).toString(),
              QStringLiteral("\x1b[0;32mI (42) boot: ok\x1b[0m"));

    // Unchecking the choice, as the yes/no option was unchecked, is Cut the Line.
    choice->coloursAction()->setChecked(false);
    // Unchecking Colours leaves Cut checked, the default format, and "cut" written to the
    // settings.
    EXPECT_TRUE(choice->cutAction()->isChecked());
    EXPECT_EQ(form->receiver().lines().lineFormat(), LineFormat{});
    EXPECT_EQ(QSettings().value(QStringLiteral("lines/colourCodes")).toString(),
              QStringLiteral("cut"));
}

// Highlight rules: off at first, the ready rules until changed; "Highlight Lines Like This"
// opens the dialog with a rule for the row's text (without its colour codes), and OK keeps
// the rules between runs and turns highlighting on.
TEST_F(Work, HighlightRulesAreOffAtFirstAndKeptBetweenRuns)
{
    // The highlight settings are removed before a new window opens, so it starts from the ready
    // rules.
    form.reset();
    QSettings().remove(QStringLiteral("highlight"));
    form = std::make_unique<TForm1>();
    LineHighlights *highlights = form->highlights();
    EXPECT_FALSE(highlights->onAction()->isChecked());
    EXPECT_EQ(highlights->rules(), readyHighlightRules());

    // Colour codes are kept, so the row's coloured text has codes that the new rule must leave
    // out.
    form->colourCodes()->coloursAction()->setChecked(true);
    arrive(*form, "\x1b[31mE (7) spi: timeout\x1b[0m");
    ASSERT_TRUE(viewCaughtUp(*form));
    QMenu menu;
    highlights->addMenuEntries(&menu, form->lines()->index(0));
    // The last entry the highlights add to the menu is the one for this row.
    QAction *like = menu.actions().back();
    ASSERT_EQ(like->text(), QStringLiteral("Highlight Lines Like This\u2026"));
    like->trigger();
    auto *dialog = form->findChild<QDialog *>(QStringLiteral("highlightRulesDialog"));
    ASSERT_NE(dialog, nullptr);
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("highlightRulesTable"));
    // The ready rules plus the one for this row, which is row 3, with the text in column 1 and
    // codes removed.
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(3, 1)->text(), QStringLiteral("E (7) spi: timeout"));
    // Column 0 is the rule's enabled box.
    table->item(0, 0)->setCheckState(Qt::Unchecked); // the ready "error" rule turned off
    // OK keeps the rules and turns highlighting on.
    dialog->accept();
    EXPECT_TRUE(highlights->onAction()->isChecked());
    ASSERT_EQ(highlights->rules().size(), 4u);
    EXPECT_FALSE(highlights->rules()[0].enabled);

    form.reset();
    form = std::make_unique<TForm1>();
    EXPECT_TRUE(form->highlights()->onAction()->isChecked());
    ASSERT_EQ(form->highlights()->rules().size(), 4u);
    EXPECT_FALSE(form->highlights()->rules()[0].enabled);
    EXPECT_EQ(form->highlights()->rules()[3].text, QStringLiteral("E (7) spi: timeout"));
    // The rule made from a row matches case.
    EXPECT_TRUE(form->highlights()->rules()[3].matchCase);

    // A pattern that does not compile keeps the dialog open and says which rule.
    auto *again = qobject_cast<QDialog *>(form->highlights()->openDialog());
    auto *rows = again->findChild<QTableWidget *>(QStringLiteral("highlightRulesTable"));
    // Row 1 gets a text that will not compile as a pattern, with its column 2 box ticked.
    rows->item(1, 1)->setText(QStringLiteral("(unclosed"));
    rows->item(1, 2)->setCheckState(Qt::Checked);
    again->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // OK leaves the dialog open and changes no rule: row 1 still holds its ready text, "fail".
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(form->highlights()->rules()[1].text, QStringLiteral("fail"));
    again->reject();
}

// The context menu offers every action of the list.
TEST_F(Work, ContextMenuOffersTheLineActions)
{
    arrive(*form, "a line");
    ASSERT_TRUE(viewCaughtUp(*form));
    QListView *list = form->lb1();
    // The menu is asked for over the first row, as a right-click there would.
    Q_EMIT list->customContextMenuRequested(list->visualRect(form->lines()->index(0)).center());
    auto *menu = list->findChild<QMenu *>(QStringLiteral("lineMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    // Separators are left out, so the list is of the actions alone, in menu order.
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{"Copy", QStringLiteral("Find\u2026"),
                                  QStringLiteral("Filter\u2026"), "Only Lines From This Sender",
                                  "Hide Lines From This Sender", "Collapse Repeats", "Hold",
                                  QStringLiteral("Save Lines\u2026"),
                                  QStringLiteral("Save Selected Lines\u2026"),
                                  QStringLiteral("Record to File\u2026"), "Show Arrival Time",
                                  "Colour by Severity", "Tidy Syslog Headers",
                                  "Split at Line Breaks", "Colour Codes",
                                  "Accept Long Datagrams", "Highlight Lines",
                                  QStringLiteral("Highlight Rules\u2026"),
                                  QStringLiteral("Highlight Lines Like This\u2026")}));
    menu->close();
    // While recording, "Stop Recording" takes its place.
    form->recording()->setOptions({});
    QTemporaryDir dir;
    ASSERT_EQ(form->recording()->start(dir.filePath(QStringLiteral("r.txt"))), QString());
    // Each request builds a new menu; the one wanted is the visible one that is not the closed
    // first menu.
    Q_EMIT list->customContextMenuRequested(list->visualRect(form->lines()->index(0)).center());
    QMenu *again = nullptr;
    for (QMenu *m : list->findChildren<QMenu *>(QStringLiteral("lineMenu")))
        if (m != menu && m->isVisible())
            again = m;
    ASSERT_NE(again, nullptr);
    QStringList recording;
    for (QAction *action : again->actions())
        recording.append(action->text());
    EXPECT_TRUE(recording.contains(QStringLiteral("Stop Recording")));
    EXPECT_FALSE(recording.contains(QStringLiteral("Record to File\u2026")));
    again->close();
    // Recording is stopped so the file is let go before the temporary folder is removed.
    form->recording()->stop();
}

// The filter through the window over real UDP: Ctrl+L opens it with the cursor in its first
// box, lines arriving meanwhile are filtered as they come, the newest shown line is selected,
// the counts stay those of every line, and clearing the filter shows every line again.
TEST_F(Work, FilterWhileLinesArriveOverUdp)
{
    const int port = listen();
    // Every fourth line, i = 0, 4, 8, 12 and 16, is an alarm, so five of the twenty.
    for (int i = 0; i < 20; ++i)
        sendDatagram(port, (i % 4 ? "status " : "alarm ") + std::to_string(i));
    ASSERT_TRUE(waitForRows(20));

    form->lb1()->setFocus();
    QTest::keyClick(form->lb1(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(form->filter()->isOpen());
    FilterBar *bar = form->pane()->filterBar();
    // Ctrl+L leaves the cursor in the include box, where the typing below goes.
    EXPECT_EQ(QApplication::focusWidget(), bar->includeBox());
    QTest::keyClicks(bar->includeBox(), QStringLiteral("alarm"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->filter()->filter().isComplete(); }, 10000));
    // Only the five alarms are rows.
    EXPECT_EQ(form->lines()->rowCount(), 5);

    for (int i = 20; i < 40; ++i)
        sendDatagram(port, (i % 4 ? "status " : "alarm ") + std::to_string(i));
    // lineCount counts every line the model has, shown or not, so the wait ends when all forty are
    // in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lines()->lineCount() == 40; }, 10000));
    ASSERT_TRUE(waitForRows(10));
    EXPECT_EQ(line(9), QStringLiteral("alarm 36"));
    EXPECT_EQ(currentRow(*form), 9) << "the newest shown line is selected";
    EXPECT_EQ(bar->countText(), QStringLiteral("10 of 40 lines shown"));
    // The store counts every line received, the filter aside.
    EXPECT_EQ(form->receiver().lines().receivedCount(), 40u) << "every line counts";

    // Esc leaves the filter on, said by the marker.
    QTest::keyClick(bar->includeBox(), Qt::Key_Escape);
    EXPECT_FALSE(form->filter()->isOpen());
    EXPECT_EQ(form->pane()->filterMarkerText(),
              QStringLiteral("Filtered \u2013 10 of 40 lines shown"));
    EXPECT_EQ(form->lines()->rowCount(), 10);

    // One click shows every line again, the newest selected.
    auto *clear =
        form->pane()->filterMarker()->findChild<QToolButton *>(QStringLiteral("filterMarkerClear"));
    ASSERT_NE(clear, nullptr);
    // The marker's clear button turns the filter off; all forty rows come back with the newest,
    // 39, selected.
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(form->lines()->rowCount(), 40);
    EXPECT_EQ(currentRow(*form), 39);
    EXPECT_TRUE(form->pane()->filterMarkerText().isEmpty());
}

// Collapse Repeats through the window over real UDP: a repeat counts up the newest row in
// place, which stays selected, also from another port of the same address (as logger sends);
// another line is a row of its own; the counts stay those of every line.
TEST_F(Work, CollapseRepeatsWhileLinesArriveOverUdp)
{
    const int port = listen();
    // One sender keeps one port for all its datagrams, like a device.
    DatagramSender device(port);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(device.send("ping"));
    ASSERT_TRUE(waitForRows(3));
    // Collapsing the three pings leaves one row.
    form->filter()->collapseAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->filter()->filter().isComplete(); }, 10000));
    EXPECT_EQ(form->lines()->rowCount(), 1);

    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(device.send("ping"));
    // Three pings before and four after make a count of 7 on the one row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lines()->repeatCount(0) == 7; }, 10000));
    EXPECT_EQ(form->lines()->rowCount(), 1);
    EXPECT_EQ(form->lines()->index(0).data(LineModel::RepeatMarkRole).toString(),
              QStringLiteral("\u00d77"));
    EXPECT_EQ(currentRow(*form), 0);
    // sendDatagram sends from another port of the same address; it still counts up the same row,
    // to 8.
    sendDatagram(port, "ping"); // from another port of the same address: the same sender
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lines()->repeatCount(0) == 8; }, 10000));
    // A different line starts a row of its own, row 1, which becomes the current row.
    device.send("pong");
    ASSERT_TRUE(waitForRows(2));
    EXPECT_EQ(currentRow(*form), 1) << "the newest row is selected";
    // Eight pings and one pong: the store counts nine lines though two rows are shown.
    EXPECT_EQ(form->receiver().lines().receivedCount(), 9u) << "every line counts";

    // Collapse off removes the model's filter; all nine lines are rows and the newest, row 8, is
    // current.
    form->filter()->collapseAction()->trigger();
    EXPECT_EQ(form->lines()->filter(), nullptr);
    EXPECT_EQ(form->lines()->rowCount(), 9);
    EXPECT_EQ(currentRow(*form), 8);
}

// The boxes and toggles come back the next run when the strip opens; the filter starts off.
TEST_F(Work, FilterPatternsAreRememberedAndStartOff)
{
    arrive(*form, "one");
    arrive(*form, "two");
    ASSERT_TRUE(viewCaughtUp(*form));
    form->filter()->open();
    FilterBar *bar = form->pane()->filterBar();
    // Include "o", exclude "n", as a pattern and matching case: "one" has an n and goes, "two"
    // stays.
    bar->setCriteria(QStringLiteral("o"), QStringLiteral("n"), true, true);
    // The signal is sent by hand, as typing in the boxes would send it, so the filter runs.
    Q_EMIT bar->criteriaChanged();
    EXPECT_EQ(form->lines()->rowCount(), 1);
    // Error and worse: "two" has no level but stays, since lines without a level are kept.
    bar->severityAction(3)->trigger(); // error and worse: "two" gives no level, but is kept
    EXPECT_EQ(form->lines()->rowCount(), 1);

    form.reset();
    form = std::make_unique<TForm1>();
    arrive(*form, "one");
    arrive(*form, "two");
    ASSERT_TRUE(viewCaughtUp(*form));
    // The remembered patterns do not filter until the strip opens.
    EXPECT_FALSE(form->filter()->isFiltering()) << "off at first";
    form->filter()->open();
    bar = form->pane()->filterBar();
    EXPECT_EQ(bar->includeText(), QStringLiteral("o"));
    EXPECT_EQ(bar->excludeText(), QStringLiteral("n"));
    EXPECT_TRUE(bar->regex());
    EXPECT_TRUE(bar->matchCase());
    EXPECT_EQ(bar->severityAtMost(), 3);
    EXPECT_TRUE(bar->keepWithoutSeverity());
    // Opening the strip brings back every box and toggle, and the filter runs with them.
    EXPECT_TRUE(form->filter()->isFiltering());
    EXPECT_EQ(form->lines()->rowCount(), 1);
    // Hiding the lines without a level hides both, and is remembered too.
    bar->keepWithoutSeverityAction()->trigger();
    // With lines that have no level hidden, "two" goes too and no row is left.
    EXPECT_EQ(form->lines()->rowCount(), 0);
    form.reset();
    form = std::make_unique<TForm1>();
    EXPECT_FALSE(form->pane()->filterBar()->keepWithoutSeverity());

    // Collapse Repeats is written with the patterns: ticking it keeps them as they were.
    form->filter()->close();
    form.reset();
    form = std::make_unique<TForm1>();
    // Collapse Repeats is ticked in a run where the strip was never opened.
    form->filter()->collapseAction()->setChecked(true);
    form.reset();
    form = std::make_unique<TForm1>();
    EXPECT_TRUE(form->filter()->collapseAction()->isChecked());
    // The patterns written with Collapse Repeats are those kept before, not empty boxes.
    EXPECT_EQ(form->pane()->filterBar()->includeText(), QStringLiteral("o"));
    EXPECT_EQ(form->pane()->filterBar()->excludeText(), QStringLiteral("n"));
    EXPECT_TRUE(form->pane()->filterBar()->regex());
    EXPECT_FALSE(form->pane()->filterBar()->keepWithoutSeverity());
}

} // namespace
