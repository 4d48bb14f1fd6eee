/*
 * Reads a peer's log file afresh on each text() call, which tail() and printIfFailing() build on,
 * so both show what has been written by then.
 */
#include "support/PeerLog.h"

#include "support/TextFiles.h"

#include <exception>
#include <gtest/gtest.h>
#include <iostream>

namespace vorel::test {

PeerLog::PeerLog(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}

std::string PeerLog::text() const
{
    return readTextFile(path_);
}

std::string PeerLog::tail(int lines) const
{
    const std::string all = text();
    // `end` bounds the part still to count; a trailing newline ends the last line.
    std::size_t end = all.size();
    if (end > 0 && all[end - 1] == '\n') --end;
    for (int line = 0; line < lines; ++line) {
        // With "a\nb\nc\n" and 2 lines, `end` goes 5, 3, 1 and "b\nc\n" is returned. At `end` 0,
        // `end - 1` would wrap round and search the whole text again.
        const std::size_t newline = end == 0 ? std::string::npos : all.rfind('\n', end - 1);
        if (newline == std::string::npos) return all;
        end = newline;
    }
    return all.substr(end + 1);
}

void PeerLog::printIfFailing() const
{
    // Outside a running test current_test_info() is null, and just the exception check counts.
    const bool failing = std::uncaught_exceptions() > 0
        || (::testing::UnitTest::GetInstance()->current_test_info() && ::testing::Test::HasFailure());
    if (!failing) return;
    std::cerr << "----- " << name_ << " log (" << path_ << ") -----\n" << text() << "----- end of " << name_
              << " log -----" << std::endl;
}

} // namespace vorel::test
