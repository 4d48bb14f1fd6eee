#pragma once

#include "CommanderFixture.h"

#include "support/SshdFixture.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sys/stat.h>
#include <string>

namespace vorel::test {

// One sshd for the suite (its sftp subsystem logging each request), a fresh
// model and folders for each test. Remote paths are absolute folders of the
// test's own, the same on both sides of loopback.
class SshdCommander : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // OpenSSH's sftp-server, logging every request to a file of the test's.
        const std::string folder = makeTempDir("sftp-server");
        sftpLogPath = folder + "/requests.log";
        writeTextFile(folder + "/sftp-server", "#!/bin/sh\nexec /usr/lib/openssh/sftp-server -e -l INFO 2>>" + sftpLogPath + "\n");
        ::chmod((folder + "/sftp-server").c_str(), 0755);
        SshdOptions options;
        options.config = {"Subsystem sftp " + folder + "/sftp-server"};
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
    // What the server was asked so far, one request a line.
    static std::string sftpLog()
    {
        try {
            return readTextFile(sftpLogPath);
        } catch (...) {
            return {};
        }
    }
    void connectAndOpenRemote()
    {
        harness->connect();
        ASSERT_TRUE(model().phase().is(SFTPCommanderModel::Phase::Case::ready)) << model().phase().message.toStdString();
        harness->open(remote);
        ASSERT_EQ(model().remotePath(), remote);
    }

    // Lets the watcher's events of a save arrive, then lets the save pause pass.
    void letSavePausePass()
    {
        pumpFor(std::chrono::milliseconds(150));
        harness->clock.advance(std::chrono::milliseconds(600));
    }
    // ... and waits for the upload it started.
    void afterSave()
    {
        letSavePausePass();
        pumpUntil([&] { return !model().isBusy(); });
    }
    // Opens a file of the test's remote folder for editing; the copy's path, or empty.
    std::string openCopyOf(const std::string& name)
    {
        harness->open(remote);
        const std::size_t before = harness->opened.size();
        model().openRemoteItem(*harness->remoteItem(name));
        pumpUntil([&] { return harness->opened.size() > before; });
        return harness->opened.size() > before ? harness->opened.back().toStdString() : std::string();
    }

    static inline SshdFixture* sshd = nullptr;
    static inline std::string userKey;
    static inline std::string sftpLogPath;
    std::unique_ptr<CommanderHarness> harness;
    std::string remote;
    std::string local;
};

} // namespace vorel::test
