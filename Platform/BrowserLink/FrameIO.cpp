/*
 * Moves length-prefixed messages over sockets and pipes. readFrame calls readExactly twice, for
 * the header and then the body, with decodeFrameLength between them to size the second read. One
 * absolute deadline covers both reads, so a peer that sends slowly cannot extend it. After a
 * failed read the stream may stand in the middle of a frame, as bytes already taken are dropped.
 */
#include "BrowserLink/FrameIO.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorel {

namespace {

// Waits until fd is readable or the deadline passes; true when readable.
bool waitReadable(int fd, const FrameDeadline& deadline)
{
    if (!deadline) return true;
    for (;;) {
        // The cast drops fractions, so less than one millisecond left counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline
                                                                               - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd item{fd, POLLIN, 0};
        // poll() takes an int, so a long wait is cut into turns of at most 60 seconds; a turn that
        // times out loops and measures again.
        const int ready = ::poll(&item, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
        // A hangup or error also ends the wait, and the read that follows reports it.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

} // namespace

std::optional<std::string> readExactly(int fd, std::size_t count, FrameDeadline deadline)
{
    std::string bytes(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        if (!waitReadable(fd, deadline)) return std::nullopt;
        const ssize_t got = ::read(fd, bytes.data() + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

std::optional<std::string> readFrame(int fd, std::uint32_t maxLength, FrameDeadline deadline)
{
    const std::optional<std::string> header = readExactly(fd, 4, deadline);
    if (!header) return std::nullopt;
    const std::uint32_t length = decodeFrameLength(*header);
    // Checked before readExactly allocates the body, so a peer cannot make us reserve more than
    // maxLength.
    if (length == 0 || length > maxLength) return std::nullopt;
    return readExactly(fd, length, deadline);
}

bool writeAll(int fd, std::string_view bytes)
{
    bool socket = true;
    while (!bytes.empty()) {
        ssize_t wrote = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
        // A pipe refuses send() with ENOTSOCK before taking a byte; the loop then uses write() for
        // the rest, where MSG_NOSIGNAL has no counterpart.
        if (wrote < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (!socket) wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

std::string encodeFrame(std::string_view body)
{
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    // Lowest byte first: a body of 300 bytes gets the header 2c 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((length >> shift) & 0xff));
    frame.append(body);
    return frame;
}

std::uint32_t decodeFrameLength(std::string_view header)
{
    std::uint32_t length = 0;
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits. Bytes absent from a short header count as zero.
    for (std::size_t i = 0; i < 4 && i < header.size(); ++i)
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
    return length;
}

void ignoreBrokenPipes()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

} // namespace vorel
