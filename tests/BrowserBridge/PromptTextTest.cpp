/*
 * Runs each sample through promptText() and compares the whole result, covering removed control
 * and invisible characters and the length limit.
 */
#include "BrowserBridge/PromptText.h"

#include <gtest/gtest.h>

namespace vorel {
namespace {

TEST(PromptText, ShowsBrowserValuesAsPlainShortText)
{
    struct Case {
        QString value;
        QString shown;
    };
    // An emoji takes two UTF-16 units, so 79 + 2 = 81 is over 80 and the cut falls before the
    // pair, not inside it.
    const Case cases[] = {
        {"bank.example", "bank.example"},
        // A right-to-left override would show "elpmaxe.knab" for another name.
        {QString::fromUtf8("evil\u202Eelpmaxe.knab"), "evilelpmaxe.knab"},
        {"two\nlines\tand\x1b[31mcolour", "twolinesand[31mcolour"},
        {QString::fromUtf8("zero\u200Bwidth\u2028sep"), "zerowidthsep"},
        {QString(100, 'a'), QString(79, 'a') + QChar(0x2026)},
        {QString(79, 'a') + QString::fromUtf8("😀"), QString(79, 'a') + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(promptText(c.value), c.shown);
    }
}

} // namespace
} // namespace vorel
