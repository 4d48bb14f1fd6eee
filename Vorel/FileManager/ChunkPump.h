#pragma once

#include "Net/Future.h"
#include "SFTP/CancelToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorel {

class SFTPClient;

// Moves one file's bytes between an open remote handle and a local file
// descriptor, 32 KiB per request, entirely on the client's event loop: each
// reply sends the next request from the loop itself, so no chunk waits for
// another thread to wake. Both directions keep a few requests in flight (at
// most 256 KiB of file data): downloads write each reply at its offset,
// uploads read ahead only as far as their WRITEs in flight. The cancel token
// is read before every chunk and while replies are awaited, so a peer that
// stops answering cannot hold a cancelled transfer. A failure ends the pump
// at once; replies still on their way are dropped. The futures complete on
// the client's loop.
namespace ChunkPump {

using Progress = std::function<void(double fraction)>;
constexpr std::uint32_t chunkSize = 32768;

// READs from offset 0 until end of file, writing into `fd` at the same offsets.
net::Future<void> download(std::shared_ptr<SFTPClient> client, std::vector<std::uint8_t> handle, int fd,
                           std::optional<std::uint64_t> total, std::shared_ptr<CancelToken> token, Progress progress);

// WRITEs `length` bytes read from `fd` at their offsets.
net::Future<void> upload(std::shared_ptr<SFTPClient> client, std::vector<std::uint8_t> handle, int fd,
                         std::uint64_t length, std::shared_ptr<CancelToken> token, Progress progress);

} // namespace ChunkPump

} // namespace vorel
