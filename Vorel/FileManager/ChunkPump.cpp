#include "FileManager/ChunkPump.h"

#include "Net/EventLoop.h"
#include "Net/ScheduledTask.h"
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

namespace vorel::ChunkPump {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Pump : std::enable_shared_from_this<Pump> {
    std::shared_ptr<SFTPClient> client;
    Bytes handle;
    int fd = -1;
    std::optional<std::uint64_t> total;
    std::shared_ptr<CancelToken> token;
    Progress progress;
    net::Promise<void> done;
    // Shared by both directions: the next offset to ask for or send, and the
    // requests awaiting their replies.
    std::uint64_t nextOffset = 0;
    int inFlight = 0;
    bool finished = false;

    Pump(std::shared_ptr<SFTPClient> c, net::Promise<void> d) : client(std::move(c)), done(std::move(d)) {}

    // Completes the pump. The client is let go first: whoever waits for
    // `done` still holds it then, so the client is never destroyed on its
    // own loop (which cannot shut itself down).
    void succeed()
    {
        watch.cancel();
        client.reset();
        done.succeed();
    }
    void fail(std::exception_ptr error)
    {
        watch.cancel();
        client.reset();
        done.fail(std::move(error));
    }

    // ---- download
    // Several READs travel at once, so the next chunk is already on its
    // way while one is written; each reply is written at its own offset.
    static constexpr int readsInFlight = 8;
    std::uint64_t receivedBytes = 0;
    bool atEnd = false;

    void readMore()
    {
        if (finished) return;
        if (token && token->isCancelled()) return finish(std::make_exception_ptr(SFTPError::cancelled()));
        // A request refused at once (a closed client) is answered inline and
        // may end the pump inside this loop.
        while (!finished && !atEnd && inFlight < readsInFlight) {
            read(nextOffset, chunkSize);
            nextOffset += chunkSize;
        }
        if (inFlight == 0) finish(nullptr);
    }

    void read(std::uint64_t at, std::uint32_t length)
    {
        ++inFlight;
        client->send(SFTPPacketType::read, SFTPRequestFrame::readBody(handle, at, length))
            .whenComplete([self = shared_from_this(), at, length](const net::Result<SFTPResponse>& reply) {
                self->received(reply, at, length);
            });
    }

    void received(const net::Result<SFTPResponse>& reply, std::uint64_t at, std::uint32_t length)
    {
        --inFlight;
        if (finished) return;
        try {
            const SFTPResponse& response = reply.value();
            if (auto data = response.as<SFTPResponse::Data>()) {
                if (data->bytes.size() > length) throw SFTPError::unexpectedResponse();
                if (data->bytes.empty()) {
                    atEnd = true;
                } else {
                    writeAt(data->bytes, at);
                    receivedBytes += data->bytes.size();
                    if (progress && total && *total != 0) progress(std::min(1.0, double(receivedBytes) / double(*total)));
                    // A short read before the end: the rest of the range is asked again.
                    if (data->bytes.size() < length)
                        read(at + data->bytes.size(), std::uint32_t(length - data->bytes.size()));
                }
            } else {
                auto status = response.as<SFTPResponse::Status>();
                if (!status) throw SFTPError::unexpectedResponse();
                if (status->code != 1) throw SFTPError::status(status->code, status->message);
                atEnd = true;
            }
        } catch (...) {
            return finish(std::current_exception());
        }
        readMore();
    }

    void finish(std::exception_ptr error)
    {
        if (finished) return;
        // A failure ends at once; success waits for the last reply.
        if (!error && inFlight > 0) return;
        finished = true;
        if (error) fail(std::move(error));
        else succeed();
    }

    void writeAt(const Bytes& bytes, std::uint64_t at)
    {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written, off_t(at + written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw std::system_error(errno, std::generic_category(), "Cannot write the local file");
            written += std::size_t(n);
        }
    }

    // ---- upload
    // The same for WRITEs: a few travel at once, each holding its own chunk,
    // so the file is read ahead by at most that much. The server answers them
    // in order; progress counts what it has acknowledged.
    static constexpr int writesInFlight = 8;
    std::uint64_t acknowledgedBytes = 0;

    void writeMore()
    {
        if (finished) return;
        if (token && token->isCancelled()) return finish(std::make_exception_ptr(SFTPError::cancelled()));
        try {
            while (!finished && inFlight < writesInFlight && nextOffset < *total) {
                const auto length = std::uint32_t(std::min<std::uint64_t>(chunkSize, *total - nextOffset));
                write(nextOffset, readAt(nextOffset, length));
                nextOffset += length;
            }
        } catch (...) {
            return finish(std::current_exception());
        }
        if (inFlight == 0) finish(nullptr);
    }

    Bytes readAt(std::uint64_t at, std::uint32_t length) const
    {
        Bytes bytes(length);
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + filled, bytes.size() - filled, off_t(at + filled));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::system_error(errno, std::generic_category(), "Cannot read the local file");
            if (n == 0) throw std::system_error(EIO, std::generic_category(), "The local file became shorter while it was sent");
            filled += std::size_t(n);
        }
        return bytes;
    }

    void write(std::uint64_t at, Bytes bytes)
    {
        ++inFlight;
        const auto length = std::uint32_t(bytes.size());
        client->send(SFTPPacketType::write, SFTPRequestFrame::writeBody(handle, at, std::move(bytes)))
            .whenComplete([self = shared_from_this(), length](const net::Result<SFTPResponse>& reply) {
                self->acknowledged(reply, length);
            });
    }

    void acknowledged(const net::Result<SFTPResponse>& reply, std::uint32_t length)
    {
        --inFlight;
        if (finished) return;
        try {
            SFTPFileOperations::expectStatusOK(reply.value());
        } catch (...) {
            return finish(std::current_exception());
        }
        acknowledgedBytes += length;
        if (progress) progress(double(acknowledgedBytes) / double(*total));
        writeMore();
    }

    // A peer that stops answering must not hold a cancelled transfer: the
    // token is also looked at while requests wait for their replies.
    static constexpr std::chrono::milliseconds cancelCheck{100};
    net::ScheduledTask watch;

    void watchForCancel()
    {
        std::weak_ptr<Pump> weak = weak_from_this();
        watch = client->eventLoop()->scheduleRepeatedTask(cancelCheck, cancelCheck, [weak] {
            auto self = weak.lock();
            if (self && !self->finished && self->token && self->token->isCancelled())
                self->finish(std::make_exception_ptr(SFTPError::cancelled()));
        });
    }
};

} // namespace

net::Future<void> download(std::shared_ptr<SFTPClient> client, Bytes handle, int fd, std::optional<std::uint64_t> total,
                           std::shared_ptr<CancelToken> token, Progress progress)
{
    net::Promise<void> done(client->eventLoop());
    auto pump = std::make_shared<Pump>(client, done);
    pump->handle = std::move(handle);
    pump->fd = fd;
    pump->total = total;
    pump->token = std::move(token);
    pump->progress = std::move(progress);
    client->eventLoop()->execute([pump] {
        pump->watchForCancel();
        pump->readMore();
    });
    return done.future();
}

net::Future<void> upload(std::shared_ptr<SFTPClient> client, Bytes handle, int fd, std::uint64_t length,
                         std::shared_ptr<CancelToken> token, Progress progress)
{
    net::Promise<void> done(client->eventLoop());
    auto pump = std::make_shared<Pump>(client, done);
    pump->handle = std::move(handle);
    pump->fd = fd;
    pump->total = length;
    pump->token = std::move(token);
    pump->progress = std::move(progress);
    client->eventLoop()->execute([pump] {
        pump->watchForCancel();
        pump->writeMore();
    });
    return done.future();
}

} // namespace vorel::ChunkPump
