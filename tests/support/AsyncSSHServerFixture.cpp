/*
 * Runs a Python SSH server as a child process and talks to it through files in a temporary
 * directory. The options are turned into a JSON configuration that must be on disk before the
 * launch; the server's standard output goes to a file from which its port is read, and its
 * standard error to the log. Construction returns only after the announced port is found
 * listening, so a test can connect immediately. Destruction stops the process before the log is
 * printed.
 */
#include "support/AsyncSSHServerFixture.h"

#include "support/HarnessError.h"
#include "support/JsonText.h"
#include "support/Loopback.h"
#include "support/SshKeyPair.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <sstream>

namespace vorel::test {

namespace {

// These strings are the values of the "broken" key in the configuration, so they have to match
// what the Python script looks for.
const char* misbehaviourName(PeerMisbehaviour misbehaviour)
{
    switch (misbehaviour) {
    case PeerMisbehaviour::closeAfterIdentification: return "close";
    case PeerMisbehaviour::garbageAfterIdentification: return "garbage";
    case PeerMisbehaviour::silentAfterIdentification: return "silent";
    case PeerMisbehaviour::unknownMessageAfterIdentification: return "unknownMessage";
    // There is no default case, so a compiler can warn when a new enumerator is left out.
    // configJson leaves out the key for none and never writes the empty string.
    case PeerMisbehaviour::none: break;
    }
    return "";
}

// Most settings are written only when they differ from their unset value, which leaves the choice
// to the script. Host key, passwords and public keys are present even when empty, as {} or [].
std::string configJson(const AsyncSSHServerOptions& options, const std::string& hostKeyPath)
{
    std::ostringstream json;
    json << "{\"hostKey\":" << jsonQuoted(hostKeyPath) << ",\"hostKeyType\":" << jsonQuoted(options.hostKeyType);
    json << ",\"passwords\":{";
    bool first = true;
    for (const auto& [user, password] : options.passwords) {
        json << (first ? "" : ",") << jsonQuoted(user) << ":" << jsonQuoted(password);
        first = false;
    }
    json << "},\"publicKeys\":" << jsonList(options.publicKeys);
    // An engaged but empty list still writes "keyboardInteractive":[], unlike an unset one, which
    // writes no key.
    if (options.keyboardInteractive) {
        json << ",\"keyboardInteractive\":[";
        first = true;
        for (const auto& round : *options.keyboardInteractive) {
            json << (first ? "" : ",") << "{\"name\":" << jsonQuoted(round.name)
                 << ",\"instructions\":" << jsonQuoted(round.instructions) << ",\"prompts\":[";
            // Needs its own flag, since the outer one still tracks the commas between rounds.
            bool firstPrompt = true;
            for (const auto& prompt : round.prompts) {
                json << (firstPrompt ? "" : ",") << "{\"prompt\":" << jsonQuoted(prompt.prompt)
                     << ",\"echo\":" << (prompt.echo ? "true" : "false") << "}";
                firstPrompt = false;
            }
            json << "],\"answers\":" << jsonList(round.answers) << "}";
            first = false;
        }
        json << "]";
    }
    if (!options.stages.empty()) {
        json << ",\"stages\":[";
        first = true;
        for (const auto& stage : options.stages) {
            json << (first ? "" : ",") << jsonList(stage);
            first = false;
        }
        json << "]";
    }
    if (options.noAuthentication) json << ",\"noAuthentication\":true";
    if (options.banner) json << ",\"banner\":" << jsonQuoted(*options.banner);
    // Tests whether a value is set, not whether it is nonzero, so an explicit 0 is passed on.
    if (options.rekeyBytes) json << ",\"rekeyBytes\":" << *options.rekeyBytes;
    if (options.keepaliveInterval) json << ",\"keepaliveInterval\":" << *options.keepaliveInterval;
    // Pairs hold pointers to avoid copying the lists. The names decay to const char*, which gives
    // the pairs one common type, as the braced list requires.
    for (const auto& [key, values] : {std::pair{"kexAlgorithms", &options.kexAlgorithms},
             std::pair{"encryptionAlgorithms", &options.encryptionAlgorithms},
             std::pair{"macAlgorithms", &options.macAlgorithms},
             std::pair{"hostKeyAlgorithms", &options.hostKeyAlgorithms}}) {
        if (!values->empty()) json << "," << jsonQuoted(key) << ":" << jsonList(*values);
    }
    if (options.delayIdentification > 0) json << ",\"delayIdentification\":" << options.delayIdentification;
    if (options.misbehaviour != PeerMisbehaviour::none)
        json << ",\"broken\":" << jsonQuoted(misbehaviourName(options.misbehaviour));
    if (options.refuseSessions) json << ",\"refuseSessions\":true";
    if (!options.shellLine.empty()) json << ",\"shellLine\":" << jsonQuoted(options.shellLine);
    if (options.flood) {
        const bool opens = options.flood->kind == PeerFlood::Kind::channelOpens;
        json << ",\"flood\":{\"kind\":" << jsonQuoted(opens ? "channelOpens" : "globalRequests")
             << ",\"count\":" << options.flood->count
             << ",\"pauseReading\":" << (options.flood->pauseReading ? "true" : "false") << "}";
    }
    if (!options.sftpTree.empty()) json << ",\"sftpTree\":" << jsonQuoted(options.sftpTree);
    json << "}\n";
    return json.str();
}

} // namespace

// The key path and the log path are built from directory_, so it must stay declared before them in
// the class. An empty hostKeyPath puts the key into this fixture's own directory; a given path can
// outlive it and be reused.
AsyncSSHServerFixture::AsyncSSHServerFixture(AsyncSSHServerOptions options)
    : directory_(makeTempDir("asyncssh"))
    , hostKeyPath_(options.hostKeyPath.empty() ? directory_ + "/host_key" : options.hostKeyPath)
    , log_("asyncssh server", directory_ + "/server.log")
{
    const std::string configPath = directory_ + "/config.json";
    const std::string portPath = directory_ + "/port";
    writeTextFile(configPath, configJson(options, hostKeyPath_));

    ProcessLaunch launch;
    launch.argv = {"/usr/bin/python3", VOREL_TEST_SUPPORT_DIR "/asyncssh_server.py", configPath};
    // Keeps Python warnings out of the log and stops Python from writing bytecode caches into the
    // source tree.
    launch.environment = {{"PYTHONWARNINGS", "ignore"}, {"PYTHONDONTWRITEBYTECODE", "1"}};
    launch.stdoutPath = portPath;
    launch.stderrPath = log_.path();
    process_ = std::make_unique<ChildProcess>(launch);

    // The line break shows that the number is complete. Without it, a read in the middle of a
    // write could take "80" from "8022".
    const auto announced = [&] { return readTextFile(portPath).find('\n') != std::string::npos; };
    // The wait also ends when the process exits, so a failed start is reported early. The second
    // check then tells an announced port from an exit or a timeout. The log tail goes into the
    // error because the destructor, which prints the log, does not run when a constructor throws.
    if (!waitUntil([&] { return announced() || !process_->running(); }) || !announced())
        throw HarnessError("the asyncssh server did not start:\n" + log_.tail());
    port_ = std::stoi(readTextFile(portPath));
    if (!listeningOn(process_->pid(), port_))
        throw HarnessError("the asyncssh server announced port " + std::to_string(port_) + " but does not listen there");
}

AsyncSSHServerFixture::~AsyncSSHServerFixture()
{
    // Stopping first lets the printed log include what the server writes while shutting down.
    stop();
    log_.printIfFailing();
}

void AsyncSSHServerFixture::stop()
{
    // The process object is kept, so pid() still asks it after a stop. A test may stop the server
    // early and the destructor then calls this again, so ChildProcess::stop() has to accept
    // repeated calls.
    if (process_) process_->stop();
}

std::string AsyncSSHServerFixture::hostKeyLine() const
{
    // Relies on the public half lying beside the private key, for generated and given paths alike.
    return publicKeyLine(readTextFile(hostKeyPath_ + ".pub"));
}

std::string AsyncSSHServerFixture::knownHostsLine() const
{
    return "[127.0.0.1]:" + std::to_string(port_) + " " + hostKeyLine();
}

} // namespace vorel::test
