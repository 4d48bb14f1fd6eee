#include "support/PamTestService.h"

#include "support/HarnessError.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

#include <pwd.h>
#include <unistd.h>

#include <filesystem>

namespace vorel::test {

namespace {

const char* const matrixModule = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";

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
    const std::string line = std::string(" required ") + matrixModule + " passdb=" + passdb + "\n";
    writeTextFile(m_folder + "/vorel", "auth" + line + "account" + line);
}

void PamTestService::addOpenService(const std::string& name) const
{
    writeTextFile(m_folder + "/" + name, "auth required pam_permit.so\naccount required pam_permit.so\n");
}

void PamTestService::removeService() const
{
    std::filesystem::remove(m_folder + "/vorel");
}

} // namespace vorel::test
