#pragma once

#include "SFTP/SFTPFileAttributes.h"

#include <string>

namespace vorel {

// One entry of a NAME reply.
struct SFTPNameEntry {
    std::string filename;
    // The server's "ls -l" style line, kept but not interpreted.
    std::string longname;
    SFTPFileAttributes attributes;

    friend bool operator==(const SFTPNameEntry&, const SFTPNameEntry&) = default;
};

} // namespace vorel
