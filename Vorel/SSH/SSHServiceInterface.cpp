/*
 * Keeps one factory for the whole process in a function-local static; while it is empty, making a
 * service returns null.
 */
#include "SSH/SSHServiceInterface.h"

namespace vorel {

namespace {
SSHServiceFactory& factorySlot()
{
    static SSHServiceFactory factory;
    return factory;
}
} // namespace

void setSSHServiceFactory(SSHServiceFactory factory)
{
    factorySlot() = std::move(factory);
}

std::unique_ptr<SSHServiceInterface> makeSSHService()
{
    return factorySlot() ? factorySlot()() : nullptr;
}

} // namespace vorel
