// The main() of every test program: a private environment first, then the tests.
#include "support/SanitizerDefaults.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef VOREL_TEST_WITH_QT
#include "Terminal/Views/TerminalViewRegistry.h"

#include <QApplication>
#endif

int main(int argc, char** argv)
{
    vorel::test::initTestEnvironment();
    ::testing::InitGoogleMock(&argc, argv);
    int result = 0;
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
