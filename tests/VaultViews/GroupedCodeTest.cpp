/*
 * Checks that six-character codes are shown as two groups of three, while shorter, longer and
 * empty ones come back unchanged.
 */
#include "Vault/Views/GroupedCode.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

TEST(GroupedCode, SplitsOnlySixCharacterCodes)
{
    const std::pair<QString, QString> cases[] = {
        {"123456", "123 456"}, {"000000", "000 000"}, {"12345", "12345"}, {"12345678", "12345678"}, {"", ""},
    };
    for (const auto& [code, shown] : cases) EXPECT_EQ(groupedCode(code), shown) << code.toStdString();
}

} // namespace
} // namespace vorel
