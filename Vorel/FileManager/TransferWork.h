#pragma once

#include "FileManager/TransferGate.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorel {

class SFTPClient;

// How far one folder job may walk, so that a tree without end (a server
// reporting folders forever, a loop of mounts) ends the job instead of the
// program.
struct WalkLimits {
    int maxDepth = 64;
    std::size_t maxEntries = 200000;
};

// The blocking body of each kind of transfer job, run on a worker. Each
// throws SFTPError::cancelled() when its gate was cancelled, and any other
// error as it comes.
namespace TransferWork {

using Progress = std::function<void(double fraction)>;

// What an upload left out: items that are neither regular files nor folders.
struct UploadReport {
    std::vector<std::string> skipped;
};

// What a folder download left out, each by its path below the folder.
struct DownloadReport {
    std::vector<std::string> linksToFolders;
    // Links whose target is missing or cannot be reached.
    std::vector<std::string> brokenLinks;
    // Pipes, sockets, devices: reading them would block or never end.
    std::vector<std::string> otherKinds;
};

// The local path a listed remote name takes inside `localFolder`; throws
// when the server sent a name that could leave the folder or name it.
std::string localEntryPath(const std::string& localFolder, const std::string& name);

// The server is this computer and the remote path is the source itself:
// writing would empty the file it reads.
bool isSameLocalFile(const std::string& serverHost, const std::string& localPath, const std::string& remotePath);

void uploadFile(const std::shared_ptr<SFTPClient>& client, const std::string& serverHost, const std::string& localPath,
                const std::string& remotePath, TransferGate& gate, const Progress& progress);

UploadReport uploadFolder(const std::shared_ptr<SFTPClient>& client, const std::string& serverHost,
                          const std::string& localFolder, const std::string& remoteFolder, TransferGate& gate,
                          const WalkLimits& limits, const Progress& progress);

// Fetches into a file beside `localPath` and puts it in place once complete;
// a cancel or a failure leaves whatever was at `localPath` untouched.
void downloadFile(const std::shared_ptr<SFTPClient>& client, const std::string& remotePath,
                  const std::string& localPath, TransferGate& gate, const Progress& progress);

// Lists the whole remote tree first (within the limits, refusing names that
// would leave the destination), creates the folders, then fetches the files.
// Links are followed to see what they lead to: a link to a file is fetched as
// that file; links to folders, links that lead nowhere and anything that is
// not a regular file are left out and reported. With `replacing`, everything
// goes into a folder beside `localFolder` that is swapped in once complete.
DownloadReport downloadFolder(const std::shared_ptr<SFTPClient>& client, const std::string& remoteFolder,
                    const std::string& localFolder, bool replacing, TransferGate& gate, const WalkLimits& limits,
                    const Progress& progress);

} // namespace TransferWork

} // namespace vorel
