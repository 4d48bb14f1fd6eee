// The main() of every test program: a private environment first, then the tests.
#include "support/SanitizerDefaults.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef VOREL_TEST_WITH_QT
#include "Core/PooledWork.h"
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QApplication>

#include <chrono>
#include <cstdio>

namespace {

// A job a test started (a connection, a disk walk) ends with the test, once
// the test's objects are gone and have cancelled it, so it never runs on into
// the next test or under the program's static destructors.
class PooledWorkEndsWithTheTest final : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (!vorel::waitForPooledWork(std::chrono::minutes(1)))
            std::fprintf(stderr, "[   NOTE   ] %s.%s left background work running after a minute\n",
                         test.test_suite_name(), test.name());
    }
};

} // namespace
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
        ::testing::UnitTest::GetInstance()->listeners().Append(new PooledWorkEndsWithTheTest);
#endif
        result = RUN_ALL_TESTS();
#ifdef VOREL_TEST_WITH_QT
        vorel::waitForPooledWork();
#endif
    }
    vorel::test::cleanupTestEnvironment();
    return result;
}
