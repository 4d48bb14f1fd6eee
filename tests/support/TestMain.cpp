// The main() of every test program: a private environment first, then the tests.
#include "support/SanitizerDefaults.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef VOREL_TEST_WITH_QT
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QApplication>
#endif

#ifdef VOREL_TEST_WITH_XVFB
#include "support/XvfbDisplay.h"

#include <cstring>
#include <memory>
#endif

int main(int argc, char** argv)
{
    vorel::test::initTestEnvironment();
    ::testing::InitGoogleMock(&argc, argv);
    int result = 0;
#ifdef VOREL_TEST_WITH_XVFB
    // A real X server, so that real key events (and the X keyboard layout)
    // reach the windows; listing the tests needs none.
    std::unique_ptr<vorel::test::XvfbDisplay> display;
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) {
        display = std::make_unique<vorel::test::XvfbDisplay>(1280, 800);
        qputenv("DISPLAY", QByteArray::fromStdString(display->name()));
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
#endif
    {
#ifdef VOREL_TEST_WITH_QT
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Vorel"));
        // Sessions made by the tests get their terminal views as in the application.
        vorel::TerminalViewRegistry::install();
#endif
        result = RUN_ALL_TESTS();
    }
    vorel::test::cleanupTestEnvironment();
    return result;
}
