/*
 * Checks two small test peers, a pair of linked pseudo-terminals and a local HTTP server, by
 * talking to them through plain system calls. Each test runs its peer in an inner scope and keeps
 * the process id outside, so that it can check after the destructor that the process is gone.
 * readSome() bounds the waiting in both tests, so a silent peer leads to a failed comparison and
 * not to a hang.
 */
#include "support/ChildProcess.h"
#include "support/LocalHttpServer.h"
#include "support/SocatPtyPair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorel::test {
namespace {

// Owns one file descriptor and closes it at the end of the scope, also when an ASSERT leaves the
// test early. Copying is ruled out because two owners would close the same number twice. A
// negative value from a failed open is held but not closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

// Reads until `size` bytes arrived, the peer closes, or nothing comes for 10 s.
std::string readSome(int fd, std::size_t size)
{
    std::string bytes;
    while (bytes.size() < size) {
        pollfd wait{fd, POLLIN, 0};
        // The 10 seconds start anew for each chunk, so a slow but steady peer can take longer in
        // total.
        if (::poll(&wait, 1, 10000) <= 0) break;
        char buffer[4096];
        // Asks for no more than is still missing, so later bytes stay in the descriptor for the
        // next call.
        const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, size - bytes.size()));
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

TEST(SocatPtyPair, PassesBytesBothWaysAndStopsCleanly)
{
    pid_t pid = -1;
    {
        SocatPtyPair pair;
        pid = pair.pid();
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
        Descriptor first(::open(pair.firstPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        Descriptor second(::open(pair.secondPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_GE(first.fd, 0);
        ASSERT_GE(second.fd, 0);
        // Raw mode: a carriage return, a zero byte and a Ctrl-C pass unchanged.
        const std::string out("AT\r\0\x03 hello", 10);
        ASSERT_EQ(::write(first.fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
        EXPECT_EQ(readSome(second.fd, out.size()), out);
        ASSERT_EQ(::write(second.fd, "OK\r\n", 4), 4);
        EXPECT_EQ(readSome(first.fd, 4), "OK\r\n");
    }
    EXPECT_FALSE(processAlive(pid));
}

// One HTTP/1.1 exchange on a fresh connection; returns the whole answer.
std::string exchange(int port, const std::string& request)
{
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    // Without MSG_NOSIGNAL, a server that has already closed the connection would end the whole
    // test process with SIGPIPE.
    if (::send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    // Reads up to 1 MiB and normally ends when the server closes, which is why the requests ask
    // for "Connection: close"; a connection left open would cost the full 10 second wait.
    return readSome(socket.fd, 1 << 20);
}

TEST(LocalHttpServer, AnswersRoutesAndRecordsRequests)
{
    pid_t pid = -1;
    {
        HttpRoute feed{"GET", "/feed.json", 200, "{\"items\":[]}", {{"Content-Type", "application/json"}}, 0};
        HttpRoute submit{"POST", "/submit", 201, "created", {}, 0};
        LocalHttpServer server({feed, submit});
        pid = server.pid();
        EXPECT_EQ(server.url("/feed.json"), "http://127.0.0.1:" + std::to_string(server.port()) + "/feed.json");

        // The route is found by its path alone, while the recorded target further down still has
        // the query.
        const std::string got = exchange(server.port(),
            "GET /feed.json?since=3 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
        EXPECT_NE(got.find("Content-Type: application/json"), std::string::npos) << got;
        EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "{\"items\":[]}");

        // Content-Length counts h, i, tab, y, o and the line break: 6 bytes.
        const std::string posted = exchange(server.port(),
            "POST /submit HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: abc\r\nContent-Length: 6\r\n"
            "Connection: close\r\n\r\nhi\tyo\n");
        EXPECT_EQ(posted.rfind("HTTP/1.1 201", 0), 0u) << posted;
        EXPECT_EQ(exchange(server.port(), "GET /missing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                      .rfind("HTTP/1.1 404", 0),
            0u);

        // Each exchange is over before the next begins, so the records are in sending order; the
        // request answered with 404 is recorded too.
        const std::vector<RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, "/feed.json?since=3");
        EXPECT_EQ(requests[1].method, "POST");
        EXPECT_EQ(requests[1].body, "hi\tyo\n");
        // Sent as X-Token and looked up in lower case: the case of a header's name must not
        // matter.
        EXPECT_EQ(requests[1].header("x-token"), "abc");
        EXPECT_EQ(requests[2].target, "/missing");
    }
    EXPECT_FALSE(processAlive(pid));
}

} // namespace
} // namespace vorel::test
