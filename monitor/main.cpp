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

int main(int argc, char *argv[])
{
    tk::Application app(argc, argv);
    // Where QSettings keeps the options: ~/.config/Vestrel/vestrel.conf.
    QCoreApplication::setOrganizationName(QStringLiteral("Vestrel"));
    QCoreApplication::setApplicationName(QStringLiteral("vestrel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESTREL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows text lines received as UDP datagrams."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("UDP port to listen on, as typed into the Port "
                                                 "field (0 lets the system choose)."),
                                  QStringLiteral("N"));
    const QCommandLineOption cycle(QStringLiteral("cycle"),
                                   QStringLiteral("Lines after which the list starts again, as "
                                                  "typed into the Cycle field (0: never)."),
                                   QStringLiteral("N"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Tick Listen once the window is shown."));
    parser.addOptions({port, cycle, listen});
    parser.process(app); // --help, --version and unknown options end the program here

    CommandLineOptions options;
    if (parser.isSet(port))
        options.port = parser.value(port);
    if (parser.isSet(cycle))
        options.cycle = parser.value(cycle);
    options.listen = parser.isSet(listen);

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
