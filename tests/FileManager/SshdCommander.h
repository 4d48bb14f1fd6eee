#pragma once

#include "CommanderFixture.h"

#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vorel::test {

// One sshd for the suite (its sftp subsystem logging each request), a fresh
// model and folders for each test. Remote paths are absolute folders of the
// test's own, the same on both sides of loopback.
class SshdCommander : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SshdOptions options;
        options.config = {"Subsystem sftp internal-sftp -l INFO"};
        sshd = new SshdFixture(options);
        userKey = sshd->generateUserKey().privatePath;
    }
    static void TearDownTestSuite()
    {
        delete sshd;
        sshd = nullptr;
    }

    void SetUp() override
    {
        harness = std::make_unique<CommanderHarness>(sshd->host(), sshd->port(), sshd->hostKeyLine(), userKey);
        remote = makeTempDir("remote");
        local = makeTempDir("local");
        harness->model->setLocalURL(QString::fromStdString(local));
    }

    SFTPCommanderModel& model() { return *harness->model; }
    void connectAndOpenRemote()
    {
        harness->connect();
        ASSERT_TRUE(model().phase().is(SFTPCommanderModel::Phase::Case::ready)) << model().phase().message.toStdString();
        harness->open(remote);
        ASSERT_EQ(model().remotePath(), remote);
    }

    static inline SshdFixture* sshd = nullptr;
    static inline std::string userKey;
    std::unique_ptr<CommanderHarness> harness;
    std::string remote;
    std::string local;
};

} // namespace vorel::test
