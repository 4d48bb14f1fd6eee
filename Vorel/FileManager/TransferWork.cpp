/*
 * Does the blocking part of a transfer on a worker thread: single files and whole folder trees, in
 * both directions. Folder jobs walk the source first and collect the files, then move them one by
 * one through the same routines as single files. Downloads are written under a fresh name and
 * renamed when complete, so a half-fetched file does not appear under its final name. The gate
 * ties it together: its token goes to the chunk pump, it is polled between items, and its commit
 * decides between a late cancel and success. Failures leave as exceptions.
 */
#include "FileManager/TransferWork.h"

#include "FileManager/ChunkPump.h"
#include "FileManager/LocalFileWork.h"
#include "FileManager/RemotePath.h"
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"
#include "SSH/Utf8Text.h"

#include <QHostAddress>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vorel::TransferWork {

namespace {

namespace fs = std::filesystem;

// Turns a missing client into an error the user can read. The reference is good only while the
// caller holds its shared pointer. Each job passes here first, which is why later code can use
// *client directly.
SFTPClient& channelOf(const std::shared_ptr<SFTPClient>& client)
{
    if (!client) throw SFTPError::notConnected();
    return *client;
}

// Called between items of a walk or a folder transfer; within a file the token handed to the chunk
// pump does this. The exception's kind is what makes the job end as cancelled and not as failed.
void throwIfCancelled(const TransferGate& gate)
{
    if (gate.isCancelled()) throw SFTPError::cancelled();
}

[[noreturn]] void tooDeep() { throw std::runtime_error("The folder is nested too deeply to be transferred."); }
[[noreturn]] void tooMany() { throw std::runtime_error("The folder holds too many items to be transferred."); }

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost" || host == "localhost.") return true;
    QHostAddress address;
    return address.setAddress(QString::fromStdString(host)) && address.isLoopback();
}

using Bytes = std::vector<std::uint8_t>;

// A remote path inside a sentence: its bytes need not be UTF-8.
std::string shown(const std::string& remotePath)
{
    return decodeUtf8Lossy({reinterpret_cast<const std::uint8_t*>(remotePath.data()), remotePath.size()});
}

// A server's status says what went wrong ("Failure", "Permission denied")
// but not with what: the sentence names the item. A lost connection is about
// no item and keeps its own text.
SFTPError withSubject(const SFTPError& error, const std::string& sentence)
{
    // Other kinds pass through unchanged too, a cancel above all: rewrapped as a status it would
    // be shown as a failure. With a subject, a refusal reads for instance "Cannot read the folder
    // /a: Permission denied".
    if (error.kind() != SFTPError::Kind::status || error.code() == 6 || error.code() == 7) return error;
    return SFTPError::status(error.code(), sentence + ": " + error.detail());
}

// The file type sits in the top four of the sixteen mode bits. Mode 040755 is 0x41ED, which masked
// gives 0x4000, a folder; 0100644 is 0x81A4, which gives 0x8000, a regular file.
constexpr std::uint32_t typeMask = 0xF000;
constexpr std::uint32_t folderType = 0x4000;
constexpr std::uint32_t regularType = 0x8000;

// False when the server sent no permissions, so an entry of unknown type is not taken for a
// folder.
bool isFolder(const SFTPFileAttributes& attributes)
{
    return attributes.permissions && (*attributes.permissions & typeMask) == folderType;
}

// Entries without a type (no permissions sent, or no type bits) count as
// plain files, as the listing shows them.
bool isFileLike(const SFTPFileAttributes& attributes)
{
    if (!attributes.permissions) return true;
    const std::uint32_t type = *attributes.permissions & typeMask;
    return type == 0 || type == regularType;
}

// Returns the server's handle, which the caller must give back through closeQuietly after success
// or abandon after a failure. A status in reply to an open is thrown whatever its code, as there
// is no handle to go on with.
Bytes openRemote(SFTPClient& client, const std::string& path, SFTPOpenFlags flags)
{
    const SFTPResponse reply = client.request(SFTPPacketType::open, SFTPRequestFrame::openBody(path, flags));
    if (auto handle = reply.as<SFTPResponse::Handle>()) return handle->bytes;
    if (auto status = reply.as<SFTPResponse::Status>()) throw SFTPError::status(status->code, status->message);
    throw SFTPError::unexpectedResponse();
}

void closeQuietly(SFTPClient& client, const Bytes& handle) noexcept
{
    try {
        client.request(SFTPPacketType::close, SFTPRequestFrame::handleBody(handle));
    } catch (...) {
        // The handle goes with the connection anyway.
    }
}

// After a failure or a cancel the CLOSE goes out without waiting for its
// reply: the peer may be why the transfer stopped, and a job that waited on
// it would never end.
void abandon(SFTPClient& client, const Bytes& handle) noexcept
{
    // Called from catch blocks that rethrow, so an exception of its own must not get out: it would
    // end the program, the function being noexcept, and the real error would be lost.
    try {
        client.send(SFTPPacketType::close, SFTPRequestFrame::handleBody(handle));
    } catch (...) {
        // The handle goes with the connection anyway.
    }
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
    // Owned by this object, hence no copying; negative after a failed open or once closed.
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
    // Closes now; false when the data may not all have reached the file.
    bool close()
    {
        // The field is emptied before closing, so the destructor does not close the same number
        // again, which by then may belong to a file opened by another thread.
        const int f = std::exchange(fd, -1);
        return f < 0 || ::close(f) == 0;
    }
};

// Fetches a remote file into a new file of its own in `folder` and returns
// its path; the caller puts it in place or removes it. With `durable` the
// data is on disk before this returns (it is about to replace a file).
std::string fetchStaged(SFTPClient& client, const std::shared_ptr<SFTPClient>& shared, const std::string& remotePath,
                        const std::string& folder, const std::shared_ptr<CancelToken>& token,
                        const Progress& progress, bool durable)
{
    std::optional<std::uint64_t> total;
    // Only SFTPError is swallowed here. The "it is a folder" error is a runtime_error and leaves
    // the function, before any remote handle or local file exists.
    try {
        const SFTPFileAttributes attributes = SFTPFileOperations(client).stat(remotePath);
        total = attributes.size;
        // A link to a folder opens, and only its first READ fails, with no
        // more than "Failure" to say.
        if (isFolder(attributes)) throw std::runtime_error("Cannot download " + shown(remotePath) + ": it is a folder.");
    } catch (const SFTPError&) {
        // Without a size the download still runs, without progress.
    }
    const Bytes handle = openRemote(client, remotePath, SFTPOpenFlags::forReading());
    const std::string staged = LocalFileWork::freshSiblingPath(folder, "download");
    try {
        // O_EXCL makes the open fail if the name is taken, so an existing file is never written
        // into. Mode 0666 is narrowed by the user's umask, as for any new file.
        Descriptor file(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot create " + staged);
        ChunkPump::download(shared, handle, file.fd, total, token, progress).wait();
        // fsync has to come before the close, while the descriptor is still there. The close is
        // checked as well, because some file systems report a failed write only then.
        if ((durable && ::fsync(file.fd) != 0) || !file.close())
            throw std::system_error(errno, std::generic_category(), "Cannot write " + staged);
    } catch (...) {
        // The descriptor has gone out of scope by now, so the local file is closed before it is
        // removed. Both steps leave the exception in flight untouched.
        abandon(client, handle);
        ::unlink(staged.c_str());
        throw;
    }
    closeQuietly(client, handle);
    return staged;
}

// Sends one regular file; anything else (a pipe, a device) is refused before
// it is opened for reading in earnest.
void sendFile(SFTPClient& client, const std::shared_ptr<SFTPClient>& shared, const std::string& localPath,
              const std::string& remotePath, const std::shared_ptr<CancelToken>& token, const Progress& progress)
{
    // Without O_NONBLOCK, opening a pipe that has no writer would hang the worker before the type
    // check could refuse it. The check uses fstat on the open descriptor, so it judges the very
    // file that is then read.
    Descriptor file(::open(localPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + localPath);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) throw std::system_error(errno, std::generic_category(), "Cannot read " + localPath);
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("Only regular files can be uploaded.");
    // Opened only after the local checks have passed, so a refused local file leaves the remote
    // one as it was.
    const Bytes handle = openRemote(client, remotePath, SFTPOpenFlags::forReplacing());
    try {
        ChunkPump::upload(shared, handle, file.fd, std::uint64_t(info.st_size), token, progress).wait();
    } catch (...) {
        abandon(client, handle);
        throw;
    }
    closeQuietly(client, handle);
}

// One entry of a local walk.
struct LocalEntry {
    std::string path;
    bool isFolder = false;
};

// Every entry under `root`, folders not followed through links; unreadable
// folders fail the walk.
std::vector<LocalEntry> walkLocal(const std::string& root, const WalkLimits& limits, const TransferGate& gate)
{
    std::vector<LocalEntry> entries;
    // Folders still to read, with their depth; the root has depth 0. A list of its own instead of
    // recursion keeps deep trees off the call stack.
    std::vector<std::pair<std::string, int>> pending{{root, 0}};
    while (!pending.empty()) {
        throwIfCancelled(gate);
        auto [folder, depth] = pending.back();
        pending.pop_back();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) throw std::system_error(errno, std::generic_category(), "Cannot read " + folder);
        std::vector<LocalEntry> here;
        errno = 0;
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "/" + name;
            struct stat info {};
            // lstat does not follow links, so a link to a folder is listed as a non-folder and a
            // link back to a parent cannot make the walk endless. An entry that cannot be examined
            // is listed as a non-folder too.
            const bool isFolder = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            here.push_back({path, isFolder});
            // Checked per entry, so one huge folder is stopped early. With a limit of 10, the
            // tenth entry passes and the eleventh throws; the directory is closed first because
            // nothing else would do it.
            if (entries.size() + here.size() > limits.maxEntries) {
                ::closedir(dir);
                tooMany();
            }
        }
        ::closedir(dir);
        for (const auto& entry : here) {
            if (!entry.isFolder) continue;
            // With maxDepth 3, folders at depths 1 and 2 are accepted, and one found inside a
            // depth 2 folder gives 2 + 1 >= 3 and ends the walk.
            if (depth + 1 >= limits.maxDepth) tooDeep();
            pending.push_back({entry.path, depth + 1});
        }
        entries.insert(entries.end(), here.begin(), here.end());
    }
    return entries;
}

// Counts separators: "a" has depth 0, "a/b/c" has depth 2.
std::size_t depthOf(const std::string& relative) { return std::count(relative.begin(), relative.end(), '/'); }

} // namespace

// Guards uploads to a server on this machine, where opening the target for replacing could destroy
// the source being read. A remote path must be absolute, since a relative one would be resolved
// here against this process's own folder. Comparing device and inode after following links also
// catches two names for one file. A target that does not exist yet is not the same file.
bool isSameLocalFile(const std::string& serverHost, const std::string& localPath, const std::string& remotePath)
{
    if (!isLoopbackHost(serverHost) || remotePath.empty() || remotePath.front() != '/') return false;
    struct stat source {};
    struct stat target {};
    if (::stat(localPath.c_str(), &source) != 0 || ::stat(remotePath.c_str(), &target) != 0) return false;
    return source.st_dev == target.st_dev && source.st_ino == target.st_ino;
}

void uploadFile(const std::shared_ptr<SFTPClient>& client, const std::string& serverHost, const std::string& localPath,
                const std::string& remotePath, TransferGate& gate, const Progress& progress)
{
    if (isSameLocalFile(serverHost, localPath, remotePath))
        throw std::runtime_error("The file cannot be uploaded over itself.");
    sendFile(channelOf(client), client, localPath, remotePath, gate.token(), progress);
    // The last step: once this commit succeeds, cancel() returns false and the job is reported as
    // done.
    if (!gate.commit()) throw SFTPError::cancelled();
}

// Walks the whole local tree before creating anything remotely, so an unreadable folder or an
// exceeded limit fails the job with the server untouched.
UploadReport uploadFolder(const std::shared_ptr<SFTPClient>& client, const std::string& serverHost,
                          const std::string& localFolder, const std::string& remoteFolder, TransferGate& gate,
                          const WalkLimits& limits, const Progress& progress)
{
    SFTPFileOperations files(channelOf(client));
    const std::vector<LocalEntry> entries = walkLocal(localFolder, limits, gate);
    UploadReport report;
    std::vector<std::string> folders;
    std::vector<std::string> regularFiles;
    for (const auto& entry : entries) {
        if (entry.isFolder) {
            folders.push_back(entry.path);
            continue;
        }
        struct stat info {};
        // stat follows links, unlike the walk: a link to a regular file is uploaded as that file's
        // contents, while links to folders, dangling links, pipes and devices end up in the
        // report.
        if (::stat(entry.path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            regularFiles.push_back(entry.path);
        else
            report.skipped.push_back(relativeLocalPath(localFolder, entry.path));
    }
    // The path must not end in a slash, or filename() would be empty and the contents would go
    // straight into remoteFolder; startUpload cleans the path for this.
    const std::string remoteRoot = joinRemotePath(remoteFolder, fs::path(localFolder).filename().string());
    try {
        files.mkdir(remoteRoot);
    } catch (const SFTPError&) {
        // The folder may exist already: its contents are merged.
    }
    // mkdir makes one level only, so parents must come before their children: "a" (0) before "a/b"
    // (1) before "a/b/c" (2).
    std::stable_sort(folders.begin(), folders.end(), [&](const std::string& a, const std::string& b) {
        return depthOf(relativeLocalPath(localFolder, a)) < depthOf(relativeLocalPath(localFolder, b));
    });
    for (const auto& folder : folders) {
        throwIfCancelled(gate);
        try {
            files.mkdir(joinRemotePath(remoteRoot, relativeLocalPath(localFolder, folder)));
        } catch (const SFTPError& error) {
            // Other refusals are passed over because the folder may exist already. If it is really
            // missing, opening a file inside it fails below. A lost connection is different: each
            // further mkdir would fail as well.
            if (error.kind() == SFTPError::Kind::status && error.code() == 7) throw;
        }
    }
    for (std::size_t i = 0; i < regularFiles.size(); ++i) {
        throwIfCancelled(gate);
        const std::string remotePath = joinRemotePath(remoteRoot, relativeLocalPath(localFolder, regularFiles[i]));
        if (isSameLocalFile(serverHost, regularFiles[i], remotePath))
            throw std::runtime_error("The file cannot be uploaded over itself.");
        // No progress callback per file: each file would run from 0 to 1 again. The job counts
        // finished files instead, so the first of four gives 0.25, whatever their sizes.
        sendFile(*client, client, regularFiles[i], remotePath, gate.token(), nullptr);
        if (progress) progress(double(i + 1) / double(regularFiles.size()));
    }
    if (!gate.commit()) throw SFTPError::cancelled();
    return report;
}

void downloadFile(const std::shared_ptr<SFTPClient>& client, const std::string& remotePath,
                  const std::string& localPath, TransferGate& gate, const Progress& progress)
{
    const std::string folder = fs::path(localPath).parent_path().string();
    struct stat existing {};
    // Decides whether the data is forced to disk: when an old file is about to be given up, the
    // new one must really be there. lstat also counts a dangling link as something to replace.
    const bool replacing = ::lstat(localPath.c_str(), &existing) == 0;
    const std::string staged =
        fetchStaged(channelOf(client), client, remotePath, folder, gate.token(), progress, replacing);
    try {
        // Commit comes before the swap. A cancel that got in first throws here and the existing
        // file stays; one that comes later is refused, so the swap cannot be reported as
        // cancelled.
        if (!gate.commit()) throw SFTPError::cancelled();
        LocalFileWork::swapIntoPlace(staged, localPath);
    } catch (...) {
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed clean-up cannot take the
        // place of the original exception.
        fs::remove(staged, ignored);
        throw;
    }
}

// Names in a listing are chosen by the server, so each one is checked before it becomes part of a
// local path. One unusable name fails the whole download.
std::string localEntryPath(const std::string& localFolder, const std::string& name)
{
    if (!isSafeEntryName(name))
        throw std::runtime_error("The server sent a name that cannot be used for a local file: \"" + name + "\".");
    return localFolder + "/" + name;
}

namespace {

// What one listed entry is to a folder download, a link judged by what it leads to.
enum class EntryKind { folder, file, linkToFolder, brokenLink, other };

// The listing's own attributes are enough except for links, which cost one more request to learn
// what they lead to.
EntryKind kindOf(SFTPFileOperations& files, const SFTPItem& item)
{
    if (item.isDirectory) return EntryKind::folder;
    SFTPFileAttributes attributes;
    attributes.permissions = item.permissions;
    if (item.isSymlink) {
        try {
            attributes = files.stat(item.path());
        } catch (const SFTPError& error) {
            // A lost connection or a cancel says nothing about the link. Swallowed here, it would
            // put a good link into the report as broken.
            if (error.kind() != SFTPError::Kind::status || error.code() == 6 || error.code() == 7) throw;
            // Missing target, a loop, a target out of reach.
            return EntryKind::brokenLink;
        }
        // Links to folders are reported and not entered, since one that points to a parent would
        // make the download go round in circles.
        if (isFolder(attributes)) return EntryKind::linkToFolder;
    }
    return isFileLike(attributes) ? EntryKind::file : EntryKind::other;
}

// Adds the folder's path to a refusal, which in a deep tree would otherwise not say where it
// happened.
std::vector<SFTPItem> listFolder(SFTPFileOperations& files, const std::string& remote)
{
    try {
        return files.list(remote);
    } catch (const SFTPError& error) {
        throw withSubject(error, "Cannot read the folder " + shown(remote));
    }
}

} // namespace

// Works in two passes: the first lists the remote tree, creates the local folders and collects the
// files, the second fetches them. Names and limits are thus checked for the whole tree before the
// first file is transferred.
DownloadReport downloadFolder(const std::shared_ptr<SFTPClient>& client, const std::string& remoteFolder,
                              const std::string& localFolder, bool replacing, TransferGate& gate,
                              const WalkLimits& limits, const Progress& progress)
{
    SFTPFileOperations files(channelOf(client));
    const std::string parent = fs::path(localFolder).parent_path().string();
    // When replacing, the tree is built beside the old folder, which stays whole until the swap at
    // the end. Otherwise the files go straight into the destination.
    const std::string root = replacing ? LocalFileWork::freshSiblingPath(parent, "download") : localFolder;
    try {
        std::error_code error;
        fs::create_directories(root, error);
        if (error) throw std::system_error(error, "Cannot create " + root);
        struct Pending {
            std::string remote;
            std::string local;
            int depth;
        };
        std::vector<Pending> stack{{remoteFolder, root, 0}};
        std::vector<std::pair<std::string, std::string>> filePairs;
        DownloadReport report;
        std::size_t seen = 0;
        while (!stack.empty()) {
            const Pending current = stack.back();
            stack.pop_back();
            throwIfCancelled(gate);
            for (const SFTPItem& item : listFolder(files, current.remote)) {
                const std::string local = localEntryPath(current.local, item.name);
                // Counts every listed entry over the whole tree, including those that will be
                // skipped.
                if (++seen > limits.maxEntries) tooMany();
                switch (kindOf(files, item)) {
                case EntryKind::folder:
                    // The same rule as in walkLocal, with the remote root at depth 0.
                    if (current.depth + 1 >= limits.maxDepth) tooDeep();
                    fs::create_directories(local, error);
                    if (error) throw std::system_error(error, "Cannot create " + local);
                    stack.push_back({item.path(), local, current.depth + 1});
                    break;
                case EntryKind::file:
                    filePairs.emplace_back(item.path(), local);
                    break;
                case EntryKind::linkToFolder:
                    // Relative to root, so the report does not show the temporary name used while
                    // replacing.
                    report.linksToFolders.push_back(relativeLocalPath(root, local));
                    break;
                case EntryKind::brokenLink:
                    report.brokenLinks.push_back(relativeLocalPath(root, local));
                    break;
                case EntryKind::other:
                    report.otherKinds.push_back(relativeLocalPath(root, local));
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < filePairs.size(); ++i) {
            throwIfCancelled(gate);
            const std::string& target = filePairs[i].second;
            std::string staged;
            try {
                // Staged in the target's own folder, so the rename below stays within one file
                // system and takes effect in a single step. Not forced to disk, as that would slow
                // down a tree of many small files.
                staged = fetchStaged(*client, client, filePairs[i].first, fs::path(target).parent_path().string(),
                                     gate.token(), nullptr, false);
            } catch (const SFTPError& error) {
                throw withSubject(error, "Cannot download " + shown(filePairs[i].first));
            }
            if (::rename(staged.c_str(), target.c_str()) != 0) {
                // Saved first, because unlink may overwrite errno before the message is built.
                const int failure = errno;
                ::unlink(staged.c_str());
                throw std::system_error(failure, std::generic_category(), "Cannot write " + target);
            }
            if (progress) progress(double(i + 1) / double(filePairs.size()));
        }
        if (!gate.commit()) throw SFTPError::cancelled();
        // Only now does the old folder give way, after the commit and with every file in place.
        if (replacing) LocalFileWork::swapIntoPlace(root, localFolder);
        return report;
    } catch (...) {
        // Only the temporary tree is removed. Without replacing, root is the destination itself,
        // which may have held files before this job.
        if (replacing) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
        throw;
    }
}

} // namespace vorel::TransferWork
