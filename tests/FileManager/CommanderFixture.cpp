/*
 * Drives an SFTPCommanderModel without a window: the constructor wires the model to callbacks that
 * record editor and preview requests, and the other methods start an operation and pump the event
 * loop until the model reports it over. Only settle() returns whether its wait succeeded, so after
 * connect() or open() a test checks the phase, path or status itself.
 */
#include "CommanderFixture.h"

#include "SSH/HostKeyStore.h"

#include "support/LoginUser.h"
#include "support/TextFiles.h"

#include <fstream>
#include <sstream>

namespace vorel::test {

CommanderHarness::CommanderHarness(const std::string& host, int port, const std::string& hostKeyLine,
                                   const std::string& userKeyPath, WalkLimits limits)
{
    // Must use the same host and port as the connection below, so that the server's key is already
    // known when the model connects.
    HostKeyStore::shared().remember(host, port, hostKeyLine);
    SSHConnection connection;
    connection.id = QUuid::createUuid();
    connection.host = QString::fromStdString(host);
    connection.port = port;
    connection.username = QString::fromStdString(LoginUser::current().name);
    connection.authType = SSHAuthType::privateKey;

    SFTPCommanderModel::Environment environment;
    environment.clock = &clock;
    environment.walkLimits = limits;
    environment.feedback = feedback;
    // These callbacks hold this, so the harness must stay at its address for as long as the model
    // can call them.
    environment.openEditor = [this](const QString& path) { opened.push_back(path); };
    environment.showPreview = [this](const SFTPCommanderModel::PreviewRequest& request) { previews.push_back(request); };
    const std::string key = readTextFile(userKeyPath);
    // The key text is captured by value because this runs on connecting, after the constructor's
    // locals are gone.
    environment.connectParams = [key](const SSHConnection& record) {
        SSHConnectParams params;
        params.host = record.host.toStdString();
        params.port = int(record.port);
        params.username = record.username.toStdString();
        params.privateKeyPEM = key;
        return params;
    };
    model = std::make_unique<SFTPCommanderModel>(connection, environment);
}

void CommanderHarness::connect()
{
    model->connect();
    // Ready alone doesn't end the wait, since the first remote listing may still be running then.
    pumpUntil([&] {
        return model->phase().is(SFTPCommanderModel::Phase::Case::failed) ||
               (model->phase().is(SFTPCommanderModel::Phase::Case::ready) && !model->isBusy());
    });
}

void CommanderHarness::open(const std::string& path)
{
    model->openRemote(path);
    // A failed listing ends the wait too; it shows as an unchanged remotePath() and an error in
    // statusText().
    pumpUntil([&] { return !model->isBusy(); });
}

bool CommanderHarness::settle()
{
    // A failed job counts as settled because it is done as well, and so does an empty transfer
    // list.
    return pumpUntil([&] {
        if (model->isBusy()) return false;
        for (const TransferJob& job : model->transfers())
            if (!job.done) return false;
        return true;
    });
}

void CommanderHarness::answerNextQuestion(SFTPCommanderModel::ConflictChoice choice)
{
    pumpUntil([&] { return model->conflictName().has_value(); });
    model->resolveConflict(choice);
}

const TransferJob* CommanderHarness::job(const QUuid& id) const
{
    for (const TransferJob& job : model->transfers())
        if (job.id == id) return &job;
    return nullptr;
}

// Null when the current listing has no such name; look the item up again after a new listing.
const SFTPItem* CommanderHarness::remoteItem(const std::string& name) const
{
    for (const SFTPItem& item : model->remoteItems())
        if (item.name == name) return &item;
    return nullptr;
}

std::string contentsOf(const std::string& path)
{
    // An empty file gives "", which keeps it distinct from one that can't be opened.
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // caller goes on.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace vorel::test
