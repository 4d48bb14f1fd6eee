#pragma once

#include "SFTP/CancelToken.h"
#include "SFTP/SFTPFileAttributes.h"
#include "SFTP/SFTPItem.h"
#include "SFTP/SFTPRequestChannel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorel {

// The file operations the file manager runs on one SFTP connection, each a
// short sequence of requests sent one at a time. Blocking: run them off the
// main thread. A transfer moves 32 KiB per request, with one in flight, and
// checks its cancel token before each chunk. A transfer that fails or is
// cancelled still closes its remote handle, and a download never touches the
// user's file until it is complete.
class SFTPFileOperations {
public:
    using Progress = std::function<void(double fraction)>;
    static constexpr std::uint32_t chunkSize = 32768;

    explicit SFTPFileOperations(SFTPRequestChannel& channel) : channel_(channel) {}

    std::string realpath(const std::string& path);
    // Folders first, then by name; fails when the server ends the listing
    // with anything but end of file.
    std::vector<SFTPItem> list(const std::string& folder);
    void mkdir(const std::string& path);
    void rmdir(const std::string& path);
    void remove(const std::string& path);
    void rename(const std::string& oldPath, const std::string& newPath);
    SFTPFileAttributes stat(const std::string& path);
    // The item itself, a link not followed.
    SFTPFileAttributes lstat(const std::string& path);
    // Whether anything carries the path: only "no such file" (status 2)
    // means no; any other failure is thrown.
    bool exists(const std::string& path);
    // Opens for writing, created when missing, never truncated: an existing
    // file keeps its contents. Only a HANDLE reply counts as success.
    void createFile(const std::string& path);
    // SETSTAT with the permissions alone.
    void setPermissions(const std::string& path, std::uint32_t mode);

    // Fetches into a temporary file beside `localPath` and renames it over
    // `localPath` when complete; on failure or cancel the temporary file goes
    // and an existing file at `localPath` stays as it was.
    void download(const std::string& remotePath, const std::string& localPath,
                  const std::shared_ptr<CancelToken>& token = nullptr, const Progress& progress = nullptr);
    // The same for the first `limit` bytes of the file at most (a preview's
    // share of it), however long the file has become since anyone looked;
    // returns how many bytes the copy holds.
    std::uint64_t downloadFirst(const std::string& remotePath, const std::string& localPath, std::uint64_t limit);
    // Reads the local file chunk by chunk; its length when opened is the
    // upload's length. An unreadable file fails before anything is sent.
    void upload(const std::string& localPath, const std::string& remotePath,
                const std::shared_ptr<CancelToken>& token = nullptr, const Progress& progress = nullptr);

    // Throws unless the reply is STATUS 0.
    static void expectStatusOK(const SFTPResponse& response);

private:
    std::uint64_t fetch(const std::string& remotePath, const std::string& localPath, std::uint64_t limit,
               const std::shared_ptr<CancelToken>& token, const Progress& progress);
    std::vector<std::uint8_t> openHandle(const std::string& path, SFTPOpenFlags flags);
    std::vector<std::uint8_t> openDirectory(const std::string& path);
    // Best effort: a CLOSE that fails never fails the operation.
    void closeQuietly(const std::vector<std::uint8_t>& handle) noexcept;

    SFTPRequestChannel& channel_;
};

} // namespace vorel
