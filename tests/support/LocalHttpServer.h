#pragma once

#include "support/ChildProcess.h"
#include "support/PeerLog.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorel::test {

// An answer the server gives to `method` on `path` (the path matches with or
// without the request's query).
struct HttpRoute {
    std::string method = "GET";
    std::string path;
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
    double delaySeconds = 0; // before answering, for time-out tests
    // When not empty the answer streams: no Content-Length, each chunk written
    // and flushed on its own (body is then unused), the connection held open
    // for holdOpenSeconds or until the client goes away, then closed.
    std::vector<std::string> chunks;
    double holdOpenSeconds = 0;
};

// Where the server's certificate and key are; with them it speaks HTTPS.
struct HttpsFiles {
    std::string certificatePath;
    std::string keyPath;
};

struct RecordedRequest {
    std::string method;
    std::string target; // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name, ignoring case.
    std::optional<std::string> header(const std::string& name) const;
};

// A small HTTP/1.1 server on 127.0.0.1 (tests/support/http_server.py) that
// answers the given routes (404 otherwise) and records every request it gets,
// in order, before answering it. With HttpsFiles it speaks HTTPS
// (TestCertificateAuthority makes certificates for it). `bindAddress` puts it
// on another address of this machine instead (url() still names 127.0.0.1).
class LocalHttpServer {
public:
    explicit LocalHttpServer(const std::vector<HttpRoute>& routes, const std::optional<HttpsFiles>& https = {},
        const std::string& bindAddress = "127.0.0.1");
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" (https with HttpsFiles) followed by `path`.
    std::string url(const std::string& path = "/") const;
    std::vector<RecordedRequest> requests() const;
    pid_t pid() const { return process_ ? process_->pid() : -1; }
    std::string log() const { return log_.text(); }
    void stop();

private:
    std::string directory_;
    PeerLog log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    bool https_ = false;
};

} // namespace vorel::test
