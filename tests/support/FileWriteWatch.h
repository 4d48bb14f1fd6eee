#pragma once

#include <string>

namespace vorel::test {

// Counts, through inotify, how often a file in a folder was written whole:
// replaced by a rename onto its name (an atomic write) or closed after being
// opened for writing. Reading the file counts nothing. Events queue in the
// kernel from construction on; `writes` reads those that arrived so far.
class FileWriteWatch {
public:
    FileWriteWatch(const std::string& folder, std::string fileName);
    ~FileWriteWatch();
    FileWriteWatch(const FileWriteWatch&) = delete;
    FileWriteWatch& operator=(const FileWriteWatch&) = delete;

    // The writes seen since construction.
    int writes();

private:
    int m_fd = -1;
    std::string m_fileName;
    int m_writes = 0;
};

} // namespace vorel::test
