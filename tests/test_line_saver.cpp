// Saving what the list shows on a thread of its own: the file's contents, the selection, and
// failures in an "Error" box with nothing left behind.
#include "line_list_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace
{

class Save : public LineListFixture
{
protected:
    bool saved(const QString &fileName, SaveFormat format, bool selectedOnly = false)
    {
        if (!saver->save(fileName, format, selectedOnly))
            return false;
        return QTest::qWaitFor([&] { return !saver->isBusy(); }, 10000);
    }

    static QByteArray contents(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    QTemporaryDir dir;
};

TEST_F(Save, WritesTheLinesAsShownInUtf8)
{
    // UTF-8 as it is, a Windows-1252 byte as the character shown, a tab that cut its line.
    arriveAndShow({"caf\xc3\xa9", "\xe9t\xe9 \x80", "before\tafter", ""});
    const QString plain = dir.filePath(QStringLiteral("lines.txt"));
    ASSERT_TRUE(saved(plain, SaveFormat::PlainText));
    EXPECT_EQ(contents(plain),
              QByteArray("caf\xc3\xa9\n\xc3\xa9t\xc3\xa9 \xe2\x82\xac\nbefore\n\n"));

    const QString tabs = dir.filePath(QStringLiteral("lines.tsv"));
    ASSERT_TRUE(saved(tabs, SaveFormat::TabSeparated));
    QList<QByteArray> rows = contents(tabs).split('\n');
    ASSERT_EQ(rows.size(), 6); // the header, the lines and the empty piece after the last one
    EXPECT_EQ(rows.takeFirst(), QByteArray("time\tsender\tline"));
    const QRegularExpression time(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)$)"));
    for (int i = 0; i < 4; ++i) {
        const QList<QByteArray> fields = rows[i].split('\t');
        ASSERT_EQ(fields.size(), 3) << rows[i].toStdString();
        EXPECT_TRUE(time.match(QString::fromLatin1(fields[0])).hasMatch()) << fields[0].data();
        EXPECT_EQ(fields[1], QByteArray("127.0.0.1:4321"));
    }
    EXPECT_EQ(rows[1].split('\t')[2], QByteArray("\xc3\xa9t\xc3\xa9 \xe2\x82\xac"));
}

TEST_F(Save, SavesTheSelectedLineOnly)
{
    arriveAndShow({"one", "two", "three"});
    selectRow(1);
    const QString name = dir.filePath(QStringLiteral("selected.txt"));
    ASSERT_TRUE(saved(name, SaveFormat::PlainText, true));
    EXPECT_EQ(contents(name), QByteArray("two\n"));
}

// What the list showed when the save began: lines that arrive or a clear meanwhile change
// nothing in the file.
TEST_F(Save, SavesTheLinesShownWhenItStarted)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i)
        lines.push_back("line " + std::to_string(i));
    arriveAndShow(lines);
    QSignalSpy busy(saver, &LineSaver::busyChanged);
    const QString name = dir.filePath(QStringLiteral("all.txt"));
    ASSERT_TRUE(saver->save(name, SaveFormat::PlainText, false));
    EXPECT_FALSE(saver->save(dir.filePath(QStringLiteral("second.txt")), SaveFormat::PlainText,
                             false))
        << "one save at a time";
    arrive("late");
    store.clear();
    feed->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saver->isBusy(); }, 10000));
    EXPECT_EQ(busy.size(), 2);
    const QList<QByteArray> rows = contents(name).split('\n');
    ASSERT_EQ(rows.size(), 20001);
    EXPECT_EQ(rows.front(), QByteArray("line 0"));
    EXPECT_EQ(rows[19999], QByteArray("line 19999"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("second.txt"))));
}

// Nothing is left under the name when the file cannot be written, and the box says which
// file and why.
TEST_F(Save, AFailureShowsAnErrorBoxAndLeavesNoFile)
{
    arriveAndShow({"a line"});
    QFile blocker(dir.filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString cases[] = {
        dir.filePath(QStringLiteral("missing/lines.txt")), // no such folder
        dir.filePath(QStringLiteral("a-file/lines.txt")),  // the folder is a file
        dir.path(),                                        // the name is a folder
    };
    for (const QString &name : cases) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(saved(name, SaveFormat::PlainText));
        const auto boxes = tk::takeRecordedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, QStringLiteral("Error"));
        EXPECT_TRUE(boxes[0].text.contains(name)) << boxes[0].text.toStdString();
        EXPECT_GT(boxes[0].text.size(), name.size() + 20) << "a reason is given";
    }
    EXPECT_FALSE(QFile::exists(cases[0]));
    EXPECT_FALSE(QFile::exists(cases[1]));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("a-file")})
        << "no temporary file left behind";
}

} // namespace
