/*
 * Starts the RDP test server with a fresh key and certificate and talks to it over two files:
 * commands go in through a FIFO, events come back through the log that captures its stdout. The
 * constructor has to make the key, certificate and FIFO before the launch, since their paths are
 * arguments, and opens the FIFO after it. count() searches the same text that events() returns.
 */
#include "support/RDPTestServerFixture.h"

#include "support/HarnessError.h"
#include "support/ListeningPeer.h"
#include "support/RunCommand.h"
#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel::test {

RDPTestServerFixture::RDPTestServerFixture()
    : directory_(makeTempDir("rdpserver")), log_("rdp test server", directory_ + "/server.log")
{
    const std::string cert = directory_ + "/server.crt";
    const std::string key = directory_ + "/server.key";
    // FreeRDP reads the RSA key in its traditional PEM form.
    runChecked({"openssl", "genrsa", "-traditional", "-out", key, "2048"});
    runChecked({"openssl", "req", "-x509", "-key", key, "-days", "2", "-subj", "/CN=localhost", "-out", cert});
    const std::string fifo = directory_ + "/commands";
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw HarnessError("mkfifo failed");
    ListeningPeer peer = startListeningPeer(log_, [&](int port) {
        ProcessLaunch launch;
        launch.argv = {VOREL_RDP_TEST_SERVER, std::to_string(port), cert, key, fifo};
        launch.stdoutPath = log_.path();
        return launch;
    });
    process_ = std::move(peer.process);
    port_ = peer.port;
    // The server opens its end when it starts; opening ours non-blocking
    // would fail before that, so wait on a blocking open.
    fifo_ = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fifo_ < 0) throw HarnessError("cannot open the server's command FIFO");
}

RDPTestServerFixture::~RDPTestServerFixture()
{
    // Our end of the FIFO closes before the server is stopped, and the log is printed last so it
    // covers the shutdown.
    if (fifo_ >= 0) ::close(fifo_);
    if (process_) process_->stop();
    log_.printIfFailing();
}

void RDPTestServerFixture::command(const std::string& line)
{
    const std::string text = line + "\n";
    // The line and its newline go out in one write; a partial write is treated as a failure, not
    // continued.
    if (::write(fifo_, text.data(), text.size()) != ssize_t(text.size())) throw HarnessError("command not sent");
}

int RDPTestServerFixture::count(const std::string& text) const
{
    const std::string all = events();
    int n = 0;
    // Counts occurrences, not lines, and resumes after each match, so matches do not overlap: "aa"
    // is found twice in "aaaa".
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
    return n;
}

std::string utf16Hex(const std::u16string& text, bool terminator)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    auto add = [&](char16_t unit) {
        // The low byte comes first: "A" (0x0041) gives "4100", and the terminator adds "0000". A
        // character outside the basic plane is two units, so eight digits.
        for (unsigned char byte : {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)}) {
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    };
    for (char16_t unit : text) add(unit);
    if (terminator) add(0);
    return out;
}

} // namespace vorel::test
