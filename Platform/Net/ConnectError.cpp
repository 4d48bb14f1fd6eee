/*
 * Builds the message of a failed connection: the first address's error stands for them all, while
 * failures() keeps the full list.
 */
#include "ConnectError.h"

namespace vorel::net {

namespace {
std::string firstFailureText(const std::vector<ConnectError::AttemptFailure>& failures)
{
    if (failures.empty() || !failures.front().error) return "no address to connect to";
    try {
        std::rethrow_exception(failures.front().error);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}
} // namespace

// The base is initialized first, so the message reads host and failures before they are moved into
// the members.
ConnectError::ConnectError(std::string host, std::uint16_t port, std::vector<AttemptFailure> failures)
    : std::runtime_error("Could not connect to " + host + " port " + std::to_string(port) + ": " + firstFailureText(failures)),
      host_(std::move(host)), port_(port), failures_(std::move(failures))
{
}

// failures_ stays empty here, which tells a failed resolution from failed attempts.
ConnectError::ConnectError(std::string host, std::uint16_t port, const std::string& resolutionText)
    : std::runtime_error(resolutionText), host_(std::move(host)), port_(port)
{
}

} // namespace vorel::net
