/*
 * Builds the error for a message of the wrong type, with both type names demangled.
 */
#include "MessageTypeError.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>

namespace vorel::net {

namespace {
std::string readableName(const std::type_info& type)
{
    // An empty std::any reports typeid(void), so a missing message reads as "received nothing".
    if (type == typeid(void)) return "nothing";
    int status = 0;
    // __cxa_demangle allocates with malloc, hence free as the deleter.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}
} // namespace

MessageTypeError::MessageTypeError(const std::type_info& expected, const std::type_info& received)
    : std::runtime_error("Unexpected message in the channel pipeline: expected " + readableName(expected) + ", received " +
                         readableName(received)),
      expected_(readableName(expected)), received_(readableName(received))
{
}

} // namespace vorel::net
