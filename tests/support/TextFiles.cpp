/*
 * Reads whole files through a stream, and writes them through one descriptor loop whose extra open
 * flag selects truncating or appending; failed opens and writes throw HarnessError.
 */
#include "support/TextFiles.h"

#include "support/HarnessError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vorel::test {

namespace {
// open applies `mode` only to a file it creates, and less the umask, so fchmod follows to put the
// exact bits on new and existing files alike.
void writeAll(const std::string& path, const std::string& text, int flags, mode_t mode)
{
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) throw HarnessError("cannot write " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            ::close(fd);
            throw HarnessError("cannot write " + path + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(written);
    }
    ::fchmod(fd, mode);
    ::close(fd);
}
} // namespace

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeTextFile(const std::string& path, const std::string& text, mode_t mode)
{
    writeAll(path, text, O_TRUNC, mode);
}

void appendTextFile(const std::string& path, const std::string& text)
{
    struct stat info {};
    // Keeps an existing file's permission bits, since writeAll applies the mode to it too; 07777
    // drops the file type.
    const mode_t mode = ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0600;
    writeAll(path, text, O_APPEND, mode);
}

} // namespace vorel::test
