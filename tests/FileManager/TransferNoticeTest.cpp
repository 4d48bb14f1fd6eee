// The finished-transfer notice reaches a notification service on the session bus.
#include "FileManager/TransferFeedback.h"

#include "SessionTestSupport.h"
#include "support/ChildProcess.h"
#include "support/KeyringFixture.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vorel;
using namespace vorel::test;

// Sends one notice through the real desktop feedback object and reads back what a small Python
// service noted down in the `record` file.
TEST(TransferNotice, ANoticeIsPostedToTheDesktopsNotificationService)
{
    // Declared before the service, so it is destroyed after it: the child is given this bus's
    // address and needs the bus for as long as it runs.
    KeyringFixture bus; // a private session bus
    const std::string record = makeTempDir("notices") + "/record";
    ProcessLaunch launch;
    launch.argv = {"/usr/bin/python3", VOREL_TEST_SUPPORT_DIR "/notification_service.py", record};
    launch.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus.busAddress()}, {"PYTHONWARNINGS", "ignore"}};
    ChildProcess service(launch);
    // The child starts in its own time. The notice is posted only once its ".ready" file exists,
    // so that somebody is there to take it.
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(record + ".ready"); })) << "no notification service";

    auto feedback = TransferFeedback::desktop();
    feedback->notify("Download complete", "report.pdf");
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(record); }));
    const std::string line = readTextFile(record);
    EXPECT_NE(line.find("\"summary\": \"Download complete\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"body\": \"report.pdf\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"sound-name\": \"complete\""), std::string::npos) << line;
}
