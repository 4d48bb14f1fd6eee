// The file manager's connect as a session asks for it: on loopback, where nobody listens.
#include "SessionTestSupport.h"

#include "FileManager/SFTPCommanderModel.h"

#include "support/Loopback.h"

#include <gtest/gtest.h>

using namespace vorel;
using namespace vorel::test;

namespace {
using Phase = SFTPCommanderModel::Phase;
} // namespace

TEST(FileManagerConnect, AFailedConnectIsTriedAgainButAConnectUnderWayIsNot)
{
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = freeLoopbackPort(); // nobody listens
    connection.username = QStringLiteral("ops");
    connection.authType = SSHAuthType::systemKey;
    SFTPCommanderModel model(connection);
    int attempts = 0;
    QObject::connect(&model, &SFTPCommanderModel::phaseChanged, [&] {
        if (model.phase().is(Phase::Case::connecting)) ++attempts;
    });

    model.connectIfNeeded();
    model.connectIfNeeded(); // still connecting: nothing more
    ASSERT_TRUE(pumpUntil([&] { return model.phase().is(Phase::Case::failed); }));
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(model.phase().message.isEmpty());

    model.connectIfNeeded(); // after a failure the files are asked for again
    EXPECT_EQ(attempts, 2);
    ASSERT_TRUE(pumpUntil([&] { return model.phase().is(Phase::Case::failed); }));
    model.disconnect();
    EXPECT_TRUE(model.phase().is(Phase::Case::idle));
}
