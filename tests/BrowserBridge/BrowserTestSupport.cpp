/*
 * Drives a native-messaging host from the tests and turns what it wrote back into values. Requests
 * are framed with encodeFrame and joined into one standard input for the child process, and the
 * reply bytes are cut apart again by their four-byte length prefixes. The folder and path helpers
 * call value() on the bridge's own lookup, so a missing result throws.
 */
#include "BrowserTestSupport.h"

#include "BrowserLink/BridgeSocketPath.h"
#include "BrowserLink/FrameIO.h"
#include "BrowserLink/ProcessIdentity.h"

#include <QJsonDocument>

#include <sstream>

namespace vorel {

QString socketFolder()
{
    return QString::fromStdString(bridgeSocketFolder().value());
}

QString socketPath()
{
    return QString::fromStdString(bridgeSocketPath().value());
}

std::string bridgeClient()
{
    return VOREL_BRIDGE_TEST_DIR "/bridge_client.py";
}

std::string pythonProgram()
{
    return canonicalPath("/usr/bin/python3").value_or("/usr/bin/python3");
}

test::CommandResult runProxy(const std::string& program, const std::vector<std::string>& messages)
{
    std::string input;
    for (const std::string& message : messages) input += encodeFrame(message);
    test::CommandOptions options;
    options.input = input;
    return test::runCommand({program}, options);
}

std::vector<QJsonObject> replyObjects(const std::string& framed)
{
    std::vector<QJsonObject> objects;
    std::size_t at = 0;
    // at never passes the end, so the unsigned subtraction cannot wrap. A 10-byte body moves at
    // from 0 to 14.
    while (framed.size() - at >= 4) {
        const std::uint32_t length = decodeFrameLength(std::string_view(framed).substr(at, 4));
        // A frame cut short ends the loop, and the frames before it are still returned.
        if (framed.size() - at - 4 < length) break;
        objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(framed.substr(at + 4, length))).object());
        at += 4 + length;
    }
    return objects;
}

std::vector<std::string> replyLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("EOF ", 0) != 0) lines.push_back(line);
    return lines;
}

} // namespace vorel
