// The main of the window tests: a QApplication set up as the program's, on the
// offscreen platform unless QT_QPA_PLATFORM names another (the desktop check
// runs the layout checks on its X server).
#include "startup.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ConfigureApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
