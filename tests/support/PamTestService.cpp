#include "support/PamTestService.h"

#include "support/ChildProcess.h"
#include "support/HarnessError.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vorel::test {

namespace {

const char* const matrixModule = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
const char* const sleepingLine = "auth required pam_exec.so /bin/sleep 600\n";
// The sleeping module's process, as its command line reads in /proc.
const std::string sleepingCommand = std::string("/bin/sleep\0" "600\0", 15);

std::string serviceText(const std::string& passdb)
{
    const std::string line = std::string(" required ") + matrixModule + " passdb=" + passdb + "\n";
    return "auth" + line + "account" + line;
}

std::string currentUser()
{
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_name)
        throw HarnessError("PamTestService: the current user has no name");
    return entry->pw_name;
}

std::string commandLineOf(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Whether `pid` is alive and runs `command`, not a process that took its number since.
bool runs(pid_t pid, const std::string& command)
{
    return processAlive(pid) && commandLineOf(pid) == command;
}

// This process's live descendants whose command line passes `matches`.
template <typename Matches>
std::vector<pid_t> descendantsRunning(Matches matches)
{
    std::vector<pid_t> found;
    for (const pid_t pid : descendantsOf(::getpid())) {
        if (matches(commandLineOf(pid))) found.push_back(pid);
    }
    return found;
}

} // namespace

PamTestService::PamTestService(std::string password)
    : m_folder(makeTempDir("pam"))
    , m_password(std::move(password))
{
    if (!std::filesystem::exists(matrixModule))
        throw HarnessError(std::string("PamTestService: ") + matrixModule + " is missing (install libpam-wrapper)");
    const std::string passdb = m_folder + "/passdb";
    // pam_matrix's file: user:password:service, one account per line.
    writeTextFile(passdb, currentUser() + ":" + m_password + ":vorel\n");
    writeTextFile(m_folder + "/vorel", serviceText(passdb));
}

PamTestService::~PamTestService()
{
    sleepingModules();
    for (const pid_t module : m_seenModules) {
        if (runs(module, sleepingCommand)) wake(module);
    }
}

void PamTestService::addOpenService(const std::string& name) const
{
    writeTextFile(m_folder + "/" + name, "auth required pam_permit.so\naccount required pam_permit.so\n");
}

void PamTestService::removeService() const
{
    std::filesystem::remove(m_folder + "/vorel");
}

void PamTestService::stall(bool stalled) const
{
    writeTextFile(m_folder + "/vorel", (stalled ? sleepingLine : "") + serviceText(m_folder + "/passdb"));
}

std::vector<pid_t> PamTestService::sleepingModules() const
{
    std::vector<pid_t> modules
        = descendantsRunning([](const std::string& command) { return command == sleepingCommand; });
    m_seenModules.insert(modules.begin(), modules.end());
    return modules;
}

std::vector<pid_t> PamTestService::checkProcesses()
{
    const auto isCheck = [](const std::string& command) {
        const std::string program = command.substr(0, command.find('\0'));
        return program.size() >= 19 && program.compare(program.size() - 19, 19, "/vorel-authenticate") == 0;
    };
    // Each check program runs its PAM transaction in a child of its own
    // (the same program): one check, one process counted.
    std::vector<pid_t> checks;
    for (const pid_t pid : descendantsRunning(isCheck)) {
        if (!isCheck(commandLineOf(parentOf(pid)))) checks.push_back(pid);
    }
    return checks;
}

void PamTestService::wake(pid_t module)
{
    ::kill(module, SIGKILL);
}

std::vector<std::pair<std::string, std::string>> PamTestService::wrapperEnvironment() const
{
    return {
        {"LD_PRELOAD", "libpam_wrapper.so"},
        {"PAM_WRAPPER", "1"},
        {"PAM_WRAPPER_SERVICE_DIR", m_folder},
        // The sanitizers' runtime refuses a library opened with deep binding
        // (pam_wrapper opens libpam so), and wants to come first. pam_wrapper
        // 1.1.4 reads its switch under uid_wrapper's name; later ones under
        // their own.
        {"UID_WRAPPER_DISABLE_DEEPBIND", "1"},
        {"PAM_WRAPPER_DISABLE_DEEPBIND", "1"},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
    };
}

} // namespace vorel::test
