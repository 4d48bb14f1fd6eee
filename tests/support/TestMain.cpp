// The main() of every test program: a private environment first, then the tests.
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

// The sanitizers' options travel with the test programs themselves: the
// environment that gtest_discover_tests is given reaches the tests with its
// first variable only, so LSAN_OPTIONS there (and its suppressions) never
// applied. Variables set by hand still win over these defaults.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1";
}

extern "C" const char* __lsan_default_options()
{
    return "suppressions=" VOREL_TEST_SUPPORT_DIR "/lsan.supp";
}

extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1";
}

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
