/*
 * Turns each file manager operation into requests on one channel and each reply into a result or
 * an exception. A reply of the expected type gives the result, a STATUS becomes an SFTPError with
 * the server's code and message, and another type is an unexpected response. Transfers first open
 * a remote handle, then move one chunk per request at an explicit offset, and close the handle at
 * the end. Local file failures surface as std::system_error, so callers meet two families of
 * exceptions.
 */
#include "SFTP/SFTPFileOperations.h"

#include "SFTP/SFTPError.h"
#include "SSH/LocalizedText.h"

#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace vorel {

namespace {

using Bytes = std::vector<std::uint8_t>;
using T = SFTPPacketType;
using F = SFTPRequestFrame;

[[noreturn]] void throwStatus(const SFTPResponse::Status& status) { throw SFTPError::status(status.code, status.message); }

// Takes the cause from errno, so it must be called right after the failed system call, before
// another one can overwrite it.
[[noreturn]] void throwLocal(const std::string& what)
{
    throw std::system_error(errno, std::system_category(), what);
}

// One listing's bound, far above any real folder: a server that never ends a listing must not fill our memory.
constexpr std::size_t maximumListingEntries = 1'000'000;
// Counts file names and long names together over the whole listing, so a few entries with huge
// names are stopped as well as a flood of short ones.
constexpr std::size_t maximumListingNameBytes = 256 * 1024 * 1024;

// A null token means the transfer cannot be cancelled, as in downloadFirst. The throw unwinds
// through the transfer's normal failure path, so cancelling needs no cleanup of its own.
void checkCancelled(const std::shared_ptr<CancelToken>& token)
{
    if (token && token->isCancelled()) throw SFTPError::cancelled();
}

// A file descriptor that is closed when it goes out of scope.
class LocalFile {
public:
    // Takes ownership of the descriptor. A negative one is accepted, so the caller can pass the
    // result of open directly and test fd() afterwards.
    explicit LocalFile(int fd) : fd_(fd) {}
    // A copy would close the same number twice, and by the second time it might belong to another
    // file.
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;
    ~LocalFile()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const noexcept { return fd_; }
    // Closes now and reports whether everything reached the file.
    bool close() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// A new, empty file beside `target`, made with the target's permissions when
// it exists; removed again unless kept.
class PartialFile {
public:
    // If this throws, the destructor does not run, but nothing is left behind: it throws only
    // while no file has been created.
    explicit PartialFile(const std::string& target)
    {
        struct stat existing {};
        const bool replacing = ::stat(target.c_str(), &existing) == 0;
        std::random_device random;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            path_ = target + ".vorel-partial-" + std::to_string(random() % 1000000000u);
            // O_EXCL makes open fail when the name is taken, so another download's partial file is
            // never opened or overwritten.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // Only a taken name is worth another try. A missing folder or a denied permission
            // would fail the same way for each new name.
            if (fd_ < 0 && errno != EEXIST) throwLocal("Cannot create " + path_);
        }
        if (fd_ < 0) throwLocal("Cannot create a file beside " + target);
        // The mask drops the file-type bits and keeps the permissions: 0100644 becomes 0644. A new
        // target keeps what open gave it, 0666 less the umask.
        if (replacing) ::fchmod(fd_, existing.st_mode & 07777);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    ~PartialFile()
    {
        if (fd_ >= 0) ::close(fd_);
        // Until replace has succeeded, each way out of the owning scope, exceptions included,
        // removes the partial file.
        if (!kept_) ::unlink(path_.c_str());
    }

    void write(const Bytes& bytes)
    {
        std::size_t done = 0;
        // write may take fewer bytes than offered: if it takes 20000 of 32768, the next round
        // offers the remaining 12768 from there. A signal that interrupts it before any byte is
        // written just repeats the call.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throwLocal("Cannot write " + path_);
            done += static_cast<std::size_t>(n);
        }
    }
    // Puts the complete file in the target's place.
    void replace(const std::string& target)
    {
        const int fd = fd_;
        fd_ = -1;
        if (::fsync(fd) != 0 || ::close(fd) != 0) throwLocal("Cannot write " + path_);
        // The partial file lies in the target's folder, so the rename is a single step within one
        // file system, and a reader sees either the old file or the whole new one. The sync comes
        // first so that the name does not move to data that is not yet stored.
        if (::rename(path_.c_str(), target.c_str()) != 0) throwLocal("Cannot replace " + target);
        kept_ = true;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

} // namespace

void SFTPFileOperations::expectStatusOK(const SFTPResponse& response)
{
    auto status = response.as<SFTPResponse::Status>();
    // A reply that is not a STATUS has no code or message to pass on, so it gets its own kind of
    // error.
    if (!status) throw SFTPError::unexpectedResponse();
    if (status->code != 0) throwStatus(*status);
}

void SFTPFileOperations::closeQuietly(const Bytes& handle) noexcept
{
    // This is called from catch blocks that go on to rethrow, and the function is noexcept: an
    // exception escaping here would end the program instead of reporting the first failure.
    try {
        channel_.request(T::close, F::handleBody(handle));
    } catch (...) {
        // The handle goes with the connection anyway.
    }
}

std::string SFTPFileOperations::realpath(const std::string& path)
{
    const SFTPResponse reply = channel_.request(T::realpath, F::pathBody(path));
    // A NAME whose first entry was cut short decodes to an empty list; the emptiness check sends
    // it on to the unexpected response below.
    if (auto name = reply.as<SFTPResponse::Name>(); name && !name->entries.empty()) return name->entries.front().filename;
    if (auto status = reply.as<SFTPResponse::Status>()) throwStatus(*status);
    throw SFTPError::unexpectedResponse();
}

Bytes SFTPFileOperations::openDirectory(const std::string& path)
{
    const SFTPResponse reply = channel_.request(T::opendir, F::pathBody(path));
    if (auto handle = reply.as<SFTPResponse::Handle>()) return handle->bytes;
    // Any STATUS is a failure here, even code 0, because without a handle there is nothing to go
    // on with.
    if (auto status = reply.as<SFTPResponse::Status>()) throwStatus(*status);
    throw SFTPError::unexpectedResponse();
}

std::vector<SFTPItem> SFTPFileOperations::list(const std::string& folder)
{
    const Bytes handle = openDirectory(folder);
    std::vector<SFTPItem> items;
    std::size_t entries = 0;
    std::size_t nameBytes = 0;
    for (;;) {
        // The same handle is sent each time; the server remembers how far the listing has come and
        // answers with the next batch.
        const SFTPResponse reply = channel_.request(T::readdir, F::handleBody(handle));
        if (auto name = reply.as<SFTPResponse::Name>()) {
            entries += name->entries.size();
            for (const auto& entry : name->entries) nameBytes += entry.filename.size() + entry.longname.size();
            // The totals include the current batch and are checked before it is copied into items.
            // A listing over either bound is refused whole, not cut, so the caller never takes a
            // part for the full folder.
            if (entries > maximumListingEntries || nameBytes > maximumListingNameBytes) {
                closeQuietly(handle);
                throw SFTPError::status(4, localizedText("The folder listing is too large."));
            }
            for (const auto& entry : name->entries) {
                // These entries stand for the folder itself and its parent, not for items in it.
                if (entry.filename == "." || entry.filename == "..") continue;
                items.push_back(SFTPItem::fromNameEntry(entry, folder));
            }
            continue;
        }
        // Closing before the reply is examined lets one call serve the normal end and both throws
        // below.
        closeQuietly(handle);
        // Only end of file ends a listing; anything else would pass a partial
        // listing off as the whole folder.
        auto status = reply.as<SFTPResponse::Status>();
        if (!status) throw SFTPError::unexpectedResponse();
        if (status->code != 1) throwStatus(*status);
        break;
    }
    // Sorting waits for the last batch, since the order must hold across batches.
    SFTPItem::sortForListing(items);
    return items;
}

void SFTPFileOperations::mkdir(const std::string& path) { expectStatusOK(channel_.request(T::mkdir, F::mkdirBody(path))); }
void SFTPFileOperations::rmdir(const std::string& path) { expectStatusOK(channel_.request(T::rmdir, F::pathBody(path))); }
void SFTPFileOperations::remove(const std::string& path) { expectStatusOK(channel_.request(T::remove, F::pathBody(path))); }

void SFTPFileOperations::rename(const std::string& oldPath, const std::string& newPath)
{
    expectStatusOK(channel_.request(T::rename, F::renameBody(oldPath, newPath)));
}

SFTPFileAttributes SFTPFileOperations::stat(const std::string& path)
{
    const SFTPResponse reply = channel_.request(T::stat, F::pathBody(path));
    if (auto attrs = reply.as<SFTPResponse::Attrs>()) return attrs->attributes;
    if (auto status = reply.as<SFTPResponse::Status>()) throwStatus(*status);
    throw SFTPError::unexpectedResponse();
}

SFTPFileAttributes SFTPFileOperations::lstat(const std::string& path)
{
    const SFTPResponse reply = channel_.request(T::lstat, F::pathBody(path));
    if (auto attrs = reply.as<SFTPResponse::Attrs>()) return attrs->attributes;
    if (auto status = reply.as<SFTPResponse::Status>()) throwStatus(*status);
    throw SFTPError::unexpectedResponse();
}

bool SFTPFileOperations::exists(const std::string& path)
{
    try {
        // lstat also finds a link whose target is gone. With stat the server would follow the
        // link, report no such file, and a taken name would look free.
        lstat(path);
        return true;
    } catch (const SFTPError& error) {
        if (error.kind() == SFTPError::Kind::status && error.code() == 2) return false;
        throw;
    }
}

void SFTPFileOperations::createFile(const std::string& path)
{
    const SFTPResponse reply = channel_.request(
        T::open, F::openBody(path, SFTPOpenFlags{SFTPOpenFlags::writeBit | SFTPOpenFlags::createBit}));
    if (auto handle = reply.as<SFTPResponse::Handle>()) {
        // The handle matters only as proof that the open worked, so it is given back at once.
        closeQuietly(handle->bytes);
        return;
    }
    if (auto status = reply.as<SFTPResponse::Status>()) throwStatus(*status);
    throw SFTPError::unexpectedResponse();
}

void SFTPFileOperations::setPermissions(const std::string& path, std::uint32_t mode)
{
    expectStatusOK(channel_.request(T::setstat, F::chmodBody(path, mode)));
}

Bytes SFTPFileOperations::openHandle(const std::string& path, SFTPOpenFlags flags)
{
    const SFTPResponse reply = channel_.request(T::open, F::openBody(path, flags));
    if (auto handle = reply.as<SFTPResponse::Handle>()) return handle->bytes;
    if (auto status = reply.as<SFTPResponse::Status>()) throwStatus(*status);
    throw SFTPError::unexpectedResponse();
}

void SFTPFileOperations::download(const std::string& remotePath, const std::string& localPath,
                                  const std::shared_ptr<CancelToken>& token, const Progress& progress)
{
    // The largest 64-bit value serves as no limit: the loop then ends when the server reports the
    // end of the file.
    fetch(remotePath, localPath, std::numeric_limits<std::uint64_t>::max(), token, progress);
}

std::uint64_t SFTPFileOperations::downloadFirst(const std::string& remotePath, const std::string& localPath,
                                               std::uint64_t limit)
{
    return fetch(remotePath, localPath, limit, nullptr, nullptr);
}

std::uint64_t SFTPFileOperations::fetch(const std::string& remotePath, const std::string& localPath, std::uint64_t limit,
                               const std::shared_ptr<CancelToken>& token, const Progress& progress)
{
    std::optional<std::uint64_t> total;
    try {
        // The size is used for progress alone. The loop does not stop at it, so a file that has
        // grown since is still read to its end.
        total = stat(remotePath).size;
    } catch (const std::exception&) {
        // Without a size the download still runs, without progress.
    }
    // Opened before the partial file is made, so a refused open leaves nothing to clean up on
    // either side.
    const Bytes handle = openHandle(remotePath, SFTPOpenFlags::forReading());
    try {
        PartialFile partial(localPath);
        std::uint64_t offset = 0;
        // With a limit of 0 no read is sent, and an empty file takes the local path.
        while (offset < limit) {
            checkCancelled(token);
            // With a limit of 50000 the first request asks for 32768 bytes and the second for
            // 17232. The cast cannot lose bits, since the result is at most chunkSize.
            const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunkSize, limit - offset));
            const SFTPResponse reply = channel_.request(T::read, F::readBody(handle, offset, wanted));
            if (auto data = reply.as<SFTPResponse::Data>()) {
                // An empty DATA counts as the end: offset would not move, and the same read would
                // be sent again forever.
                if (data->bytes.empty()) break;
                // A server may answer with more than was asked: only the share is kept.
                const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(data->bytes.size(), limit - offset));
                if (kept < data->bytes.size()) {
                    partial.write(std::vector<std::uint8_t>(data->bytes.begin(), data->bytes.begin() + std::ptrdiff_t(kept)));
                } else {
                    partial.write(data->bytes);
                }
                // Advances by what arrived, not by what was asked. If 10000 bytes come back for
                // 32768, the next read starts at 10000 and no gap appears.
                offset += kept;
                if (progress && total && *total != 0) progress(double(offset) / double(*total));
                continue;
            }
            auto status = reply.as<SFTPResponse::Status>();
            if (!status) throw SFTPError::unexpectedResponse();
            // Code 1 is end of file, the normal finish. Any other status throws, so a partial copy
            // does not reach replace.
            if (status->code == 1) break;
            throwStatus(*status);
        }
        closeQuietly(handle);
        partial.replace(localPath);
        return offset;
    } catch (...) {
        closeQuietly(handle);
        throw;
    }
}

void SFTPFileOperations::upload(const std::string& localPath, const std::string& remotePath,
                                const std::shared_ptr<CancelToken>& token, const Progress& progress)
{
    LocalFile file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0) throwLocal("Cannot read " + localPath);
    struct stat info {};
    // Asks the open descriptor, not the path, so the length belongs to the file being read even if
    // the path is given to another file meanwhile.
    if (::fstat(file.fd(), &info) != 0) throwLocal("Cannot read " + localPath);
    const std::uint64_t length = static_cast<std::uint64_t>(info.st_size);

    // Writes go straight to remotePath with no temporary file in between, so an upload that fails
    // or is cancelled leaves the chunks already accepted on the server.
    const Bytes handle = openHandle(remotePath, SFTPOpenFlags::forReplacing());
    try {
        Bytes chunk;
        // An empty local file skips the loop: the open is the whole upload, and the division by
        // length is never reached.
        for (std::uint64_t offset = 0; offset < length;) {
            checkCancelled(token);
            // A file of 70000 bytes goes out as 32768, 32768 and 4464.
            chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, length - offset)));
            std::size_t filled = 0;
            // pread may return less than asked, so the chunk is filled completely before it is
            // sent; the request carries all of chunk, including any part not yet read.
            while (filled < chunk.size()) {
                const ssize_t n = ::pread(file.fd(), chunk.data() + filled, chunk.size() - filled,
                                          static_cast<off_t>(offset + filled));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throwLocal("Cannot read " + localPath);
                // Zero means the file ended before the length measured at the start. Without this
                // throw the loop would spin, and errno is not set in this case, so EIO is named
                // directly.
                if (n == 0) throw std::system_error(EIO, std::system_category(), localPath + " became shorter while it was sent");
                filled += static_cast<std::size_t>(n);
            }
            // offset moves on only after the server has accepted this chunk, so progress reports
            // accepted bytes.
            expectStatusOK(channel_.request(T::write, F::writeBody(handle, offset, chunk)));
            offset += chunk.size();
            if (progress) progress(double(offset) / double(length));
        }
    } catch (...) {
        closeQuietly(handle);
        throw;
    }
    closeQuietly(handle);
}

} // namespace vorel
