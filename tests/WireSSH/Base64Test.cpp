/*
 * Checks that base64Encode writes padded text which base64Decode turns back into the same bytes,
 * and that base64Decode gives no value for other spellings.
 */
#include "WireSSH/Wire/Base64.h"

#include "BytesHelpers.h"

#include <gtest/gtest.h>

using namespace wiressh;
using namespace wiressh::test;

TEST(Base64, EncodesWithPaddingAndDecodesItsOwnText)
{
    // One to six letters go through each padding length twice; the last case reaches the slash,
    // which the URL alphabet replaces.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [plain, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(base64Encode(bytesOf(plain)), text);
        EXPECT_EQ(base64Decode(text), bytesOf(plain));
    }
}

TEST(Base64, DecodingRefusesAnythingButCanonicalPaddedText)
{
    for (const std::string text : {"Zg", "Zg=", "Zm9vY", "Z===", "====", "Zg=a", "Zg==Zm8=", "Zm 9v", "Zm9v\n", "Zm-v",
                                   // Leftover bits that are not zero: another text for the same bytes.
                                   "Zh==", "Zm9="}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(base64Decode(text));
    }
}
