// The main() of every test program: a private environment first, then the tests.
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef VOREL_TEST_WITH_QT
#include <QApplication>
#endif

// The leak checker's suppressions, named here because the discovered tests'
// ENVIRONMENT property keeps only its first variable (QT_QPA_PLATFORM), so
// LSAN_OPTIONS never reaches them. A set LSAN_OPTIONS still takes precedence.
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" VOREL_TEST_SUPPORT_DIR "/lsan.supp";
}

int main(int argc, char** argv)
{
    vorel::test::initTestEnvironment();
    ::testing::InitGoogleMock(&argc, argv);
    int result = 0;
    {
#ifdef VOREL_TEST_WITH_QT
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Vorel"));
#endif
        result = RUN_ALL_TESTS();
    }
    vorel::test::cleanupTestEnvironment();
    return result;
}
