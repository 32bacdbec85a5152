/*
 * Feeds literal block text to parsePairTextBlocks and checks both outcomes: the entries it returns
 * in source order, and the DataError whose message gives the place of a fault.
 */
#include "TextSources.h"

#include "data/DataError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::mkdb {
namespace {

using ::testing::HasSubstr;

TEST(TextSources, BlocksGiveTextsInOrderWithContinuationLinesJoinedByCarriageReturns)
{
    const auto entries = parsePairTextBlocks("# texts\n"
                                             "[10 25]\n"
                                             "CN1 = 香豆素类\n"
                                             "EFF = 第一行\n"
                                             "    第二行 = 不是新的类型\n"
                                             "\n"
                                             "[3 4]\n"
                                             "WAR = @A@ and @B@\n",
                                             "t.txt");
    // Two blocks give three entries, CN1 and EFF under [10 25] and WAR under [3 4]; the # line and
    // the blank line add none.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].class1, 10);
    EXPECT_EQ(entries[0].class2, 25);
    EXPECT_EQ(entries[0].textType, "CN1");
    // The indented line loses its indent, and its equals sign starts no new entry.
    EXPECT_EQ(entries[1].text, "第一行\r第二行 = 不是新的类型");
    EXPECT_EQ(entries[2].class1, 3);
    EXPECT_EQ(entries[2].text, "@A@ and @B@");
}

TEST(TextSources, FaultsNameTheFileAndLine)
{
    const struct
    {
        const char* content;
        // Matched as a substring, with lines counted from 1: the bad line below "[1 2]" is
        // t.txt:2.
        const char* message;
    } cases[] = {
        { "CN1 = outside\n", "t.txt:1" },
        { "[1 2]\nno equals sign\n", "t.txt:2" },
        { "[1]\n", "t.txt:1" },
        { "    continuation first\n", "t.txt:1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        try {
            parsePairTextBlocks(c.content, "t.txt");
            // Reached only if the parse returns; FAIL leaves the test, so later cases do not run.
            FAIL() << "expected DataError";
        } catch (const data::DataError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

} // namespace
} // namespace pylo::mkdb
