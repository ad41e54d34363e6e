// The program as it is started: the real executable, run with a plugin that acts as its user
// (entry_probe/) and reports what it saw. Its exit code, and the caption of its standard error
// display, which comes from the program file's name.
#include "udp_support.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <ostream>

// Failures show texts readably.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace
{

struct ProgramRun {
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QStringList seen;
    QString errors;
};

ProgramRun runProgram(const QString &scenario)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ENTRY_PROBE_PLUGIN_DIR));
    environment.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"),
                       QStringLiteral("vestrelprobe:") + scenario);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VESTREL_PROGRAM), {});
    ProgramRun run;
    run.finished = process.waitForFinished(30000);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.seen = QString::fromUtf8(process.readAllStandardOutput())
                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(Entry, EndsWithExitCodeZeroWhateverIsOpen)
{
    const QString window = QStringLiteral("window: Vestrel by Orlund");
    const QString closing = QStringLiteral("closing");
    const struct {
        const char *what;
        const char *scenario;
        QStringList seen;
    } rows[] = {
        {"the window closed", "close", {window, closing}},
        {"closed with a box of the receive thread open",
         "close-with-box",
         {window, QStringLiteral("box: Error: recvfrom() failed: %1").arg(EMSGSIZE), closing}},
        {"the standard error display is captioned after the program file",
         "exception",
         {window, QStringLiteral("box: vestrel: 'port' is not a valid integer value."), closing}},
    };
    for (const auto &row : rows) {
        const ProgramRun run = runProgram(QString::fromLatin1(row.scenario));
        const std::string context = std::string(row.what) +
                                    "\nsaw: " + run.seen.join(QStringLiteral(" | ")).toStdString() +
                                    "\nerrors: " + run.errors.toStdString();
        EXPECT_TRUE(run.finished) << context;
        EXPECT_EQ(run.status, QProcess::NormalExit) << context;
        EXPECT_EQ(run.exitCode, 0) << context;
        EXPECT_EQ(run.seen, row.seen) << context;
    }
}

// The command line: values the fields refuse end the program before any window, with one line
// on standard error and status 2; --version and --help answer and end it with 0.
TEST(Entry, CommandLineAnswersOrRefusesBeforeAnyWindow)
{
    const struct {
        const char *what;
        QStringList arguments;
        int exitCode;
        QString out;    // the start of standard output
        QString errors; // standard error, whole
        // Printing needs no display: --help and --version work on a terminal without one.
        bool withoutDisplay = false;
    } rows[] = {
        {"a port that is no number",
         {QStringLiteral("--port"), QStringLiteral("abc")},
         2,
         {},
         QStringLiteral("vestrel: --port: 'abc' is not a number or a calculation of numbers\n")},
        {"a cycle cut short",
         {QStringLiteral("--listen"), QStringLiteral("--cycle"), QStringLiteral("5*")},
         2,
         {},
         QStringLiteral("vestrel: --cycle: '5*' is not a number or a calculation of numbers\n")},
        {"the version", {QStringLiteral("--version")}, 0, QStringLiteral("vestrel 1."), {}, true},
        {"the options", {QStringLiteral("--help")}, 0, QStringLiteral("Usage: "), {}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (row.withoutDisplay) {
            for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                environment.remove(QLatin1String(name));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VESTREL_PROGRAM), row.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), row.exitCode);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(row.out)) << out.toStdString();
        if (row.out.isEmpty()) {
            EXPECT_EQ(out, QString());
        }
        // Qt may say something of its own first (a missing runtime folder, say).
        const QStringList errors = QString::fromUtf8(process.readAllStandardError())
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                       .filter(QStringLiteral("vestrel"));
        EXPECT_EQ(errors.join(QLatin1Char('\n')), row.errors.trimmed());
    }
    const QString help = [] {
        QProcess process;
        process.start(QStringLiteral(VESTREL_PROGRAM), {QStringLiteral("--help")});
        process.waitForFinished(30000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }();
    for (const char *option : {"--port <N>", "--cycle <N>", "--listen", "--long-datagrams",
                               "--collapse-repeats", "--version", "--record <FILE>",
                               "--record-size <MB>", "--record-keep <N>", "--record-daily"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
}

// SIGTERM, SIGINT and SIGHUP end the program as closing the window does: exit code 0, and the
// lines it took from the socket are all in the recording file, its last line whole. (Before,
// each of them killed the program where it stood.)
TEST(Entry, EndSignalsCloseAsTheWindowDoes)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("signal.txt"));
        int port = 0;
        {
            const SocketDescriptor probe = bindUdpSocket(0);
            port = localPort(probe);
        }
        ASSERT_GT(port, 0);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VESTREL_PROGRAM),
                      {QStringLiteral("--port"), QString::number(port), QStringLiteral("--listen"),
                       QStringLiteral("--record"), file});
        ASSERT_TRUE(process.waitForStarted(10000));
        const auto listening = [&] {
            for (int i = 0; i < 1000 && !udpSocketCounters(port); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return udpSocketCounters(port).has_value();
        };
        ASSERT_TRUE(listening()) << process.readAllStandardError().toStdString();
        const int lines = 500;
        {
            DatagramSender sender(port);
            for (int i = 0; i < lines; ++i) {
                ASSERT_TRUE(sender.send("line " + std::to_string(i)));
                if (i % 50 == 49) // within the socket's queue
                    for (int k = 0; k < 1000 && udpSocketCounters(port).value_or(
                                                     UdpSocketCounters()).queuedBytes > 0;
                         ++k)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        // All taken by the receive thread (and handed to the recorder): then the signal.
        for (int k = 0; k < 5000 && udpSocketCounters(port).value_or(
                                        UdpSocketCounters()).queuedBytes > 0;
             ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        QFile recorded(file);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const QByteArray data = recorded.readAll();
        EXPECT_TRUE(data.endsWith('\n'));
        const QList<QByteArray> rows = data.split('\n');
        ASSERT_EQ(rows.size(), lines + 1);
        for (int i = 0; i < lines; ++i)
            EXPECT_EQ(rows[i], "line " + QByteArray::number(i));
    }
}

} // namespace
