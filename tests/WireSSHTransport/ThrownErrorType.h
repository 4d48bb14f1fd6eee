#pragma once

#include "WireSSH/WireSSHError.h"

#include <gtest/gtest.h>

#include <functional>

namespace wiressh::test {

// The type of the WireSSHError that `f` throws; a test failure when it throws none.
inline WireSSHError::ErrorType errorType(const std::function<void()>& f)
{
    try {
        f();
    } catch (const WireSSHError& error) {
        return error.type();
    }
    ADD_FAILURE() << "no WireSSHError";
    return WireSSHError::ErrorType::invalidSSHMessage;
}

} // namespace wiressh::test
