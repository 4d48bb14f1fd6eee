// Names as a server lists them, after the reply was decoded: each becomes a
// listing row, is joined to the remote folder, and a folder download turns it
// into a local path. Whatever the names, a name is accepted only when it
// stays one entry of the folder it is joined to, locally and remotely, and
// a whole tree of accepted names never leads outside the chosen folder.

#include "FileManager/RemotePath.h"
#include "FileManager/TransferWork.h"
#include "SFTP/SFTPItem.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }
    // Bytes up to the next separator (0xFF, which no name needs here; NUL stays part of names).
    std::string text()
    {
        std::string out;
        while (at_ < size_ && data_[at_] != 0xFF) out += char(data_[at_++]);
        ++at_;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const std::string chosenFolder = "/home/user/Downloads/tree";

// The path within the chosen folder, component by component, never climbing out.
bool staysInside(const std::string& local)
{
    const std::filesystem::path normal = std::filesystem::path(local).lexically_normal();
    const std::filesystem::path relative = normal.lexically_relative(chosenFolder);
    if (relative.empty() || relative == ".") return false;
    for (const auto& part : relative)
        if (part == "..") return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader in(data, size);
    std::string remoteFolder = in.text();
    std::string localFolder = chosenFolder;
    int depth = 0;
    while (!in.empty() && depth < 64) {
        vorel::SFTPNameEntry entry;
        const std::uint8_t present = in.byte();
        if (present & 1) entry.attributes.permissions = in.word();
        if (present & 2) entry.attributes.mtime = in.word();
        if (present & 4) entry.attributes.size = std::uint64_t(in.word()) << 32 | in.word();
        entry.filename = in.text();
        const vorel::SFTPItem item = vorel::SFTPItem::fromNameEntry(entry, remoteFolder);
        if (item.name != entry.filename || item.parentPath != remoteFolder) std::abort();
        if (item.isDirectory && item.isSymlink) std::abort();
        item.modifiedText();

        const std::string remote = item.path();
        if (remote != vorel::joinRemotePath(remoteFolder, item.name)) std::abort();
        if (!vorel::isSafeEntryName(item.name)) {
            try {
                vorel::TransferWork::localEntryPath(localFolder, item.name);
            } catch (const std::runtime_error&) {
                continue;
            }
            std::abort();
        }
        // An accepted name is the last part of its remote path, and its remote parent is the folder.
        if (vorel::remoteLastComponent(remote) != item.name) std::abort();
        if (!remoteFolder.empty() && remoteFolder.find_first_not_of('/') != std::string::npos
            && remoteFolder.back() != '/' && vorel::remoteParentPath(remote) != remoteFolder)
            std::abort();
        const std::string local = vorel::TransferWork::localEntryPath(localFolder, item.name);
        if (!staysInside(local) || std::filesystem::path(local).parent_path() != localFolder) std::abort();
        if (vorel::relativeLocalPath(chosenFolder, local).empty()) std::abort();
        // The walk goes down into folders, as a folder download does.
        if (item.isDirectory) {
            remoteFolder = remote;
            localFolder = local;
            ++depth;
        }
    }
    return 0;
}
