#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorel {

// One message on the browser socket or on a browser's native-messaging pipe:
// a 4-byte unsigned length in little-endian order, then that many bytes.
inline constexpr std::uint32_t maxFrameLength = 1048576;

using FrameDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Reads exactly count bytes, retrying reads that a signal interrupted. Nothing
// when the peer closed, reading failed, or the deadline (when given) passed
// before count bytes arrived. Zero bytes are returned without reading.
std::optional<std::string> readExactly(int fd, std::size_t count, FrameDeadline deadline = std::nullopt);

// Reads one frame whose length must lie in 1...maxLength; nothing when the
// header or body is missing or cut short, or the length is out of range.
std::optional<std::string> readFrame(int fd, std::uint32_t maxLength, FrameDeadline deadline = std::nullopt);

// Writes every byte, continuing after short writes and interruptions. On a
// socket it never raises SIGPIPE; false once a write fails.
bool writeAll(int fd, std::string_view bytes);

// The length header followed by the body, as one buffer.
std::string encodeFrame(std::string_view body);
std::uint32_t decodeFrameLength(std::string_view header);

// Ignores SIGPIPE for the whole process, so a peer that went away shows up as
// a failed write instead of ending the program.
void ignoreBrokenPipes();

} // namespace vorel
