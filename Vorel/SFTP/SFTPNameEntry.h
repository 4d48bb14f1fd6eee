#pragma once

#include "SFTP/SFTPFileAttributes.h"

#include <string>

namespace vorel {

// One entry of a NAME reply.
struct SFTPNameEntry {
    // The name's bytes exactly as sent, which need not be UTF-8: decoded only
    // for display (SFTPItem::displayName), never for a request.
    std::string filename;
    // The server's "ls -l" style line, decoded as UTF-8 (invalid sequences
    // replaced), kept but not interpreted.
    std::string longname;
    SFTPFileAttributes attributes;

    friend bool operator==(const SFTPNameEntry&, const SFTPNameEntry&) = default;
};

} // namespace vorel
