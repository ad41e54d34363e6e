#include "application.h"
#include "command_line.h"
#include "message_box.h"
#include "tform1.h"

#include <numedit/exception.h>

#include <QCheckBox>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <string_view>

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
    QCommandLineOption longDatagrams{
        QStringLiteral("long-datagrams"),
        QStringLiteral("Tick \"Accept Long Datagrams\" (remembered, as if chosen in the "
                       "list's menu): datagrams up to 64 KiB, lines up to 8192 bytes.")};

    // Reads the command line; --help, --version and unknown options end the program here.
    CommandLineOptions process(const QCoreApplication &app) const
    {
        QCoreApplication::setApplicationVersion(QStringLiteral(VESTREL_VERSION));
        QCommandLineParser parser;
        parser.setApplicationDescription(
            QStringLiteral("Shows text lines received as UDP datagrams."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({port, cycle, listen, longDatagrams});
        parser.process(app);
        CommandLineOptions options;
        if (parser.isSet(port))
            options.port = parser.value(port);
        if (parser.isSet(cycle))
            options.cycle = parser.value(cycle);
        options.listen = parser.isSet(listen);
        options.longDatagrams = parser.isSet(longDatagrams);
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
