#include "FileManager/TransferWork.h"

#include "FileManager/LocalFileWork.h"
#include "FileManager/RemotePath.h"
#include "SFTP/SFTPClient.h"
#include "SFTP/SFTPError.h"
#include "SFTP/SFTPFileOperations.h"

#include <QHostAddress>
#include <QString>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vorel::TransferWork {

namespace {

namespace fs = std::filesystem;

SFTPRequestChannel& channelOf(const std::shared_ptr<SFTPClient>& client)
{
    if (!client) throw SFTPError::notConnected();
    return *client;
}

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
            const bool isFolder = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            here.push_back({path, isFolder});
            if (entries.size() + here.size() > limits.maxEntries) {
                ::closedir(dir);
                tooMany();
            }
        }
        ::closedir(dir);
        for (const auto& entry : here) {
            if (!entry.isFolder) continue;
            if (depth + 1 >= limits.maxDepth) tooDeep();
            pending.push_back({entry.path, depth + 1});
        }
        entries.insert(entries.end(), here.begin(), here.end());
    }
    return entries;
}

std::size_t depthOf(const std::string& relative) { return std::count(relative.begin(), relative.end(), '/'); }

} // namespace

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
    struct stat info {};
    if (::stat(localPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw std::runtime_error("Only regular files can be uploaded.");
    if (isSameLocalFile(serverHost, localPath, remotePath))
        throw std::runtime_error("The file cannot be uploaded over itself.");
    SFTPFileOperations files(channelOf(client));
    files.upload(localPath, remotePath, gate.token(), progress);
    if (!gate.commit()) throw SFTPError::cancelled();
}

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
        if (::stat(entry.path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            regularFiles.push_back(entry.path);
        else
            report.skipped.push_back(relativeLocalPath(localFolder, entry.path));
    }
    const std::string remoteRoot = joinRemotePath(remoteFolder, fs::path(localFolder).filename().string());
    try {
        files.mkdir(remoteRoot);
    } catch (const SFTPError&) {
        // The folder may exist already: its contents are merged.
    }
    std::stable_sort(folders.begin(), folders.end(), [&](const std::string& a, const std::string& b) {
        return depthOf(relativeLocalPath(localFolder, a)) < depthOf(relativeLocalPath(localFolder, b));
    });
    for (const auto& folder : folders) {
        throwIfCancelled(gate);
        try {
            files.mkdir(joinRemotePath(remoteRoot, relativeLocalPath(localFolder, folder)));
        } catch (const SFTPError& error) {
            if (error.kind() == SFTPError::Kind::status && error.code() == 7) throw;
        }
    }
    for (std::size_t i = 0; i < regularFiles.size(); ++i) {
        throwIfCancelled(gate);
        const std::string remotePath = joinRemotePath(remoteRoot, relativeLocalPath(localFolder, regularFiles[i]));
        if (isSameLocalFile(serverHost, regularFiles[i], remotePath))
            throw std::runtime_error("The file cannot be uploaded over itself.");
        files.upload(regularFiles[i], remotePath, gate.token(), nullptr);
        if (progress) progress(double(i + 1) / double(regularFiles.size()));
    }
    if (!gate.commit()) throw SFTPError::cancelled();
    return report;
}

void downloadFile(const std::shared_ptr<SFTPClient>& client, const std::string& remotePath,
                  const std::string& localPath, TransferGate& gate, const Progress& progress)
{
    SFTPFileOperations files(channelOf(client));
    const std::string folder = fs::path(localPath).parent_path().string();
    const std::string staged = LocalFileWork::freshSiblingPath(folder, "download");
    try {
        files.download(remotePath, staged, gate.token(), progress);
        if (!gate.commit()) throw SFTPError::cancelled();
        LocalFileWork::swapIntoPlace(staged, localPath);
    } catch (...) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        throw;
    }
}

void downloadFolder(const std::shared_ptr<SFTPClient>& client, const std::string& remoteFolder,
                    const std::string& localFolder, bool replacing, TransferGate& gate, const WalkLimits& limits,
                    const Progress& progress)
{
    SFTPFileOperations files(channelOf(client));
    const std::string parent = fs::path(localFolder).parent_path().string();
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
        std::size_t seen = 0;
        while (!stack.empty()) {
            const Pending current = stack.back();
            stack.pop_back();
            throwIfCancelled(gate);
            for (const SFTPItem& item : files.list(current.remote)) {
                if (!isSafeEntryName(item.name))
                    throw std::runtime_error("The server sent a name that cannot be used for a local file: \"" +
                                             item.name + "\".");
                if (++seen > limits.maxEntries) tooMany();
                const std::string local = current.local + "/" + item.name;
                if (item.isDirectory) {
                    if (current.depth + 1 >= limits.maxDepth) tooDeep();
                    fs::create_directories(local, error);
                    if (error) throw std::system_error(error, "Cannot create " + local);
                    stack.push_back({item.path(), local, current.depth + 1});
                } else {
                    filePairs.emplace_back(item.path(), local);
                }
            }
        }
        for (std::size_t i = 0; i < filePairs.size(); ++i) {
            throwIfCancelled(gate);
            files.download(filePairs[i].first, filePairs[i].second, gate.token(), nullptr);
            if (progress) progress(double(i + 1) / double(filePairs.size()));
        }
        if (!gate.commit()) throw SFTPError::cancelled();
        if (replacing) LocalFileWork::swapIntoPlace(root, localFolder);
    } catch (...) {
        if (replacing) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
        throw;
    }
}

} // namespace vorel::TransferWork
