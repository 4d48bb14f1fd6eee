// Runs the clipboard tests in a GUI application on an Xvfb display of their own.
#include "support/SanitizerDefaults.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    vorel::test::initTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    int result = 0;
    {
        std::unique_ptr<vorel::test::XvfbDisplay> display;
        if (!listing) {
            display = std::make_unique<vorel::test::XvfbDisplay>(640, 480);
            ::setenv("DISPLAY", display->name().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        QApplication app(argc, argv); // widgets too: the reveal sheet
        result = RUN_ALL_TESTS();
    }
    vorel::test::cleanupTestEnvironment();
    return result;
}
