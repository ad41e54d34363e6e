// Runs the tests inside a QApplication, on the offscreen platform unless one is chosen.
#include "application.h"
#include "message_box.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Options the window remembers go to a folder of this run, never to the user's own
    // settings, and every run starts from the defaults.
    QTemporaryDir config;
    if (config.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    tk::Application app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vestrel"));
    QCoreApplication::setApplicationName(QStringLiteral("vestrel-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
