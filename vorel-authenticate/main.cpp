// vorel-authenticate SERVICE [FOLDER]
//
// Checks the password of the user running it through PAM under SERVICE (with
// FOLDER as PAM's configuration folder when given) and writes the answer to
// its standard output (PamCheck/PamCheckAnswer.h). The password comes on
// standard input, read to its end: never in the arguments or the
// environment, where other programs of the machine could read it.
//
// The check itself runs in a child process (CheckSupervisor.h): SIGTERM to
// this process gives it up, and ends and reaps everything its modules
// started before this process ends.
#include "CheckSupervisor.h"
#include "PamPasswordCheck.h"

#include "PamCheck/PamCheckAnswer.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using vorel::PamCheckAnswer;
using vorel::PamCheckResult;

// Everything on `fd` up to its end into `buffer`; the byte count, or nothing
// on a read error. Stops one byte past the buffer's use, so too long shows.
std::optional<std::size_t> readAll(int fd, std::array<char, vorel::pamCheckMaxPasswordBytes + 1>& buffer)
{
    std::size_t size = 0;
    while (size < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        size += std::size_t(n);
    }
    return size;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

PamCheckAnswer check(const char* service, const char* folder, int input)
{
    std::array<char, vorel::pamCheckMaxPasswordBytes + 1> buffer{};
    const std::optional<std::size_t> size = readAll(input, buffer);
    PamCheckAnswer answer;
    if (!size) {
        answer = {PamCheckResult::unavailable, "the password could not be read"};
    } else if (*size > vorel::pamCheckMaxPasswordBytes) {
        answer = {PamCheckResult::refused, "the password is longer than PAM takes"};
    } else if (std::memchr(buffer.data(), '\0', *size)) {
        // PAM takes C strings: everything after the zero would be dropped,
        // and the part before it checked as if it were the whole.
        answer = {PamCheckResult::refused, "the password holds a zero byte"};
    } else {
        std::string password;
        password.reserve(*size + 1);
        password.assign(buffer.data(), *size);
        answer = vorel::PamPasswordCheck(service, folder ? folder : "")
                     .run(vorel::PamPasswordCheck::currentUserName(), password);
        explicit_bzero(password.data(), password.size());
    }
    explicit_bzero(buffer.data(), buffer.size());
    return answer;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || !*argv[1]) {
        std::fprintf(stderr, "usage: vorel-authenticate SERVICE [FOLDER] < password\n");
        return 2;
    }
    // The answer goes out on a descriptor of its own. PAM's modules get
    // nothing of ours on standard input and output: a module that prints
    // can neither write a false answer nor read what is not meant for it.
    const int answerFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int inputFd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (answerFd < 0 || inputFd < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0
        || ::dup2(nothing, STDOUT_FILENO) < 0) {
        std::perror("vorel-authenticate");
        return 2;
    }
    ::close(nothing);

    const char* const service = argv[1];
    const char* const folder = argc > 2 ? argv[2] : nullptr;
    return vorel::CheckSupervisor([=] {
        const PamCheckAnswer answer = check(service, folder, inputFd);
        ::close(inputFd);
        return writeAll(answerFd, vorel::formatPamCheckAnswer(answer)) ? 0 : 2;
    }).run();
}
