/*
 * Runs an HTTP server as a Python child process and exchanges data with it through files in a
 * temporary folder. The constructor writes the routes as JSON, starts the script and waits for it
 * to print its port; requests() later parses the file the script was given for its records. Bodies
 * travel as hex in both directions, so tabs, newlines and binary bytes cannot upset the JSON or
 * the tab-separated record lines.
 */
#include "support/LocalHttpServer.h"

#include "support/HarnessError.h"
#include "support/JsonText.h"
#include "support/Loopback.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <sstream>
#include <strings.h>

namespace vorel::test {

namespace {

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast keeps the index within 0 to 15: where char is signed, byte 0xE9 would otherwise
        // be negative, while here it gives "e9".
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

std::string unhex(const std::string& text)
{
    std::string out;
    // Takes two digits at a time, so "4a6f" gives "Jo"; a last digit without a partner is ignored,
    // and std::stoi throws on a pair such as "zz".
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    // std::getline yields no part after a final separator: "a,b," split at commas gives two parts,
    // not three, which requests() allows for.
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

} // namespace

std::optional<std::string> RecordedRequest::header(const std::string& name) const
{
    const auto found = std::find_if(headers.begin(), headers.end(),
        [&](const auto& entry) { return ::strcasecmp(entry.first.c_str(), name.c_str()) == 0; });
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

LocalHttpServer::LocalHttpServer(const std::vector<HttpRoute>& routes, const std::optional<HttpsFiles>& https,
    const std::string& bindAddress)
    : directory_(makeTempDir("http"))
    , log_("http server", directory_ + "/server.log")
    , https_(https.has_value())
{
    std::string config = "{\"bind\":" + jsonQuoted(bindAddress) + ",";
    if (https)
        config += "\"tls\":{\"cert\":" + jsonQuoted(https->certificatePath) + ",\"key\":" + jsonQuoted(https->keyPath)
            + "},";
    config += "\"routes\":[";
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const HttpRoute& route = routes[i];
        config += (i ? "," : "") + std::string("{\"method\":") + jsonQuoted(route.method)
            + ",\"path\":" + jsonQuoted(route.path) + ",\"status\":" + std::to_string(route.status)
            + ",\"bodyHex\":" + jsonQuoted(hex(route.body)) + ",\"delaySeconds\":" + std::to_string(route.delaySeconds)
            + ",\"holdOpenSeconds\":" + std::to_string(route.holdOpenSeconds);
        if (!route.chunks.empty()) {
            config += ",\"chunksHex\":[";
            for (std::size_t c = 0; c < route.chunks.size(); ++c) config += (c ? "," : "") + jsonQuoted(hex(route.chunks[c]));
            config += "]";
        }
        config += ",\"headers\":{";
        bool first = true;
        for (const auto& [name, value] : route.headers) {
            config += (first ? "" : ",") + jsonQuoted(name) + ":" + jsonQuoted(value);
            first = false;
        }
        config += "}}";
    }
    config += "]}\n";
    writeTextFile(directory_ + "/routes.json", config);
    // The file exists from the start, so requests() has something to read before the first request
    // comes in.
    writeTextFile(directory_ + "/requests", "");

    const std::string portPath = directory_ + "/port";
    ProcessLaunch launch;
    launch.argv = {"/usr/bin/python3", VOREL_TEST_SUPPORT_DIR "/http_server.py", directory_ + "/routes.json",
        directory_ + "/requests"};
    launch.environment = {{"PYTHONDONTWRITEBYTECODE", "1"}};
    launch.stdoutPath = portPath;
    launch.stderrPath = log_.path();
    process_ = std::make_unique<ChildProcess>(launch);
    // The newline shows that the number is complete; without this check a half-written port, 80 of
    // 8080, could be read.
    const auto announced = [&] { return readTextFile(portPath).find('\n') != std::string::npos; };
    if (!waitUntil([&] { return announced() || !process_->running(); }) || !announced())
        throw HarnessError("the HTTP server did not start:\n" + log_.tail());
    port_ = std::stoi(readTextFile(portPath));
    if (bindAddress == "127.0.0.1" && !listeningOn(process_->pid(), port_))
        throw HarnessError("the HTTP server announced port " + std::to_string(port_) + " but does not listen there");
}

LocalHttpServer::~LocalHttpServer()
{
    stop();
    log_.printIfFailing();
}

void LocalHttpServer::stop()
{
    // process_ is kept after stopping, so pid() still goes through it and the destructor calls
    // stop() on it once more.
    if (process_) process_->stop();
}

std::string LocalHttpServer::url(const std::string& path) const
{
    return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) + path;
}

std::vector<RecordedRequest> LocalHttpServer::requests() const
{
    std::vector<RecordedRequest> result;
    for (const std::string& line : split(readTextFile(directory_ + "/requests"), '\n')) {
        std::vector<std::string> fields = split(line, '\t');
        if (fields.size() < 3) continue;
        // An empty body leaves nothing after the last tab, so split() returns three fields; the
        // resize adds the empty fourth one that unhex() reads below.
        fields.resize(4);
        RecordedRequest request{fields[0], fields[1], {}, unhex(fields[3])};
        for (const std::string& header : split(unhex(fields[2]), '\n')) {
            const auto colon = header.find(": ");
            if (colon != std::string::npos) request.headers.emplace_back(header.substr(0, colon), header.substr(colon + 2));
        }
        result.push_back(std::move(request));
    }
    return result;
}

} // namespace vorel::test
