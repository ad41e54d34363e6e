#include "application.h"
#include "command_line.h"
#include "message_box.h"
#include "tform1.h"

#include <numedit/exception.h>

#include <QCheckBox>
#include <QCommandLineParser>
#include <QDialog>
#include <QIcon>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// The program's options, for the application object of the moment.
struct Options {
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("UDP port to listen on, as typed into the Port field (0 "
                                           "lets the system choose)."),
                            QStringLiteral("N")};
    QCommandLineOption cycle{QStringLiteral("cycle"),
                             QStringLiteral("Lines after which the list starts again, as typed "
                                            "into the Cycle field (0: never)."),
                             QStringLiteral("N")};
    QCommandLineOption listen{QStringLiteral("listen"),
                              QStringLiteral("Tick Listen once the window is shown.")};
    QCommandLineOption record{
        QStringLiteral("record"),
        QStringLiteral("Record every line received to FILE from the start, appending; the "
                       "suffix picks the kind as in Save (.txt, .tsv, .jsonl; otherwise plain "
                       "text)."),
        QStringLiteral("FILE")};
    QCommandLineOption recordSize{
        QStringLiteral("record-size"),
        QStringLiteral("Start a new recording file when it would exceed MB megabytes "
                       "(default 100; 0: never by size)."),
        QStringLiteral("MB")};
    QCommandLineOption recordKeep{
        QStringLiteral("record-keep"),
        QStringLiteral("Recording files kept, the current one included (default 10): FILE, "
                       "FILE.1 (the newest older one) ... FILE.<N-1>."),
        QStringLiteral("N")};
    QCommandLineOption recordDaily{QStringLiteral("record-daily"),
                                   QStringLiteral("Also start a new recording file each day.")};
    QCommandLineOption longDatagrams{
        QStringLiteral("long-datagrams"),
        QStringLiteral("Tick \"Accept Long Datagrams\" (remembered, as if chosen in the "
                       "list's menu): datagrams up to 64 KiB, lines up to 8192 bytes.")};
    QCommandLineOption collapseRepeats{
        QStringLiteral("collapse-repeats"),
        QStringLiteral("Tick \"Collapse Repeats\" (remembered, as if chosen in the list's menu): "
                       "a line repeated by the same sender shows once, with its count.")};

    // Reads the command line; --help, --version and unknown options end the program here.
    CommandLineOptions process(const QCoreApplication &app) const
    {
        QCoreApplication::setApplicationVersion(QStringLiteral(VESTREL_VERSION));
        QCommandLineParser parser;
        parser.setApplicationDescription(
            QStringLiteral("Shows text lines received as UDP datagrams."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({port, cycle, listen, longDatagrams, collapseRepeats, record, recordSize,
                           recordKeep, recordDaily});
        parser.process(app);
        CommandLineOptions options;
        if (parser.isSet(port))
            options.port = parser.value(port);
        if (parser.isSet(cycle))
            options.cycle = parser.value(cycle);
        options.listen = parser.isSet(listen);
        if (parser.isSet(record))
            options.record = parser.value(record);
        if (parser.isSet(recordSize))
            options.recordMegabytes = parser.value(recordSize);
        if (parser.isSet(recordKeep))
            options.recordKeep = parser.value(recordKeep);
        options.recordDaily = parser.isSet(recordDaily);
        options.longDatagrams = parser.isSet(longDatagrams);
        options.collapseRepeats = parser.isSet(collapseRepeats);
        return options;
    }
};

// --help and --version only print: they are answered without a display, as on a terminal
// reached over ssh, where the window's application object could not start.
bool asksOnlyForText(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        for (const char *option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (argument == option)
                return true;
    }
    return false;
}

// SIGTERM, SIGINT and SIGHUP end the program as closing the window does: a recording is
// written and closed, a save finishes or its temporary file goes. The handler only writes a
// byte into a pipe (all it may do there); the event loop reads it and closes the window.
int g_signalPipe[2] = {-1, -1};

extern "C" void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Null when the pipe cannot be made: the signals then end the program as before.
std::unique_ptr<QSocketNotifier> catchEndSignals(QWidget *window)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, window, [window] {
        char bytes[16];
        while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        // Dialogs first: each runs an event loop of its own that would keep the program.
        tk::closeAllMessageBoxes();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->isVisible())
                dialog->reject();
        window->close();
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    return notifier;
}

} // namespace

int main(int argc, char *argv[])
{
    const Options known;
    if (asksOnlyForText(argc, argv)) {
        QCoreApplication app(argc, argv);
        known.process(app);
        return 0;
    }
    tk::Application app(argc, argv);
    // Where QSettings keeps the options: ~/.config/Vestrel/vestrel.conf.
    QCoreApplication::setOrganizationName(QStringLiteral("Vestrel"));
    QCoreApplication::setApplicationName(QStringLiteral("vestrel"));
    const CommandLineOptions options = known.process(app);

    try {
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/vestrel/vestrel-64.png")));
        const auto window = std::make_unique<TForm1>();
        const QString error = applyCommandLine(*window, options);
        if (!error.isEmpty()) {
            // Said before any window shows, in one line, for the script that started us.
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()),
                         qPrintable(error));
            return 2;
        }
        const auto endSignals = catchEndSignals(window.get());
        window->show();
        if (options.listen)
            QTimer::singleShot(0, window.get(),
                               [w = window.get()] { w->cbListen()->setChecked(true); });
        QApplication::exec();
    } catch (const tk::Exception &error) {
        tk::showException(error);
    }
    return 0;
}
