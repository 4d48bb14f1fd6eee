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
    for (const pid_t module : sleepingModules())
        wake(module);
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

std::vector<pid_t> PamTestService::sleepingModules()
{
    std::vector<pid_t> modules;
    for (const pid_t pid : descendantsOf(::getpid())) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        const std::string command{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (command == sleepingCommand) modules.push_back(pid);
    }
    return modules;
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
