/*
 * Gives fixed English text for the status codes 0 to 8 of SFTP version 3; another code keeps its
 * number, so 11 becomes "Error 11".
 */
#include "SFTP/SFTPResponse.h"

namespace vorel {

std::string SFTPResponse::standardStatusText(std::uint32_t code)
{
    switch (code) {
    case 0: return "OK";
    case 1: return "End of file";
    case 2: return "No such file or directory";
    case 3: return "Permission denied";
    case 4: return "Operation failed";
    case 5: return "Bad message";
    case 6: return "No connection";
    case 7: return "Connection lost";
    case 8: return "Operation not supported";
    default: return "Error " + std::to_string(code);
    }
}

} // namespace vorel
