/*
 * Runs external programs for the tests and reads and writes whole text files. runTool forks, sends
 * the child's output through a pipe and returns it with the exit code, while set-up errors and
 * files that cannot be opened throw.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorel::test {

ToolResult runTool(const std::vector<std::string>& arguments)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(pipeFds[1], 1);
        dup2(devNull, 2);
        close(pipeFds[0]);
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails, so an unknown program gives exit code 127. _exit leaves
        // the parent's copied exit handlers and buffers alone.
        _exit(127);
    }
    // While the parent held this end open, the read below would never see the end.
    close(pipeFds[1]);
    ToolResult result;
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    // Waits only after draining the pipe, since a child blocked on a full pipe would never exit.
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << text;
}

} // namespace vorel::test
