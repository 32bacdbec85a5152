// A field of the CSV exports: quoted where CSV needs it, and never a formula a spreadsheet runs.
#include "CsvField.h"

#include <gtest/gtest.h>

namespace pylo::serve::test {
namespace {

TEST(CsvFieldTest, quotesWhatCsvNeedsAndNeutralisesFormulas)
{
    const struct
    {
        const char* text;
        const char* field;
    } cases[] = {
        { "华法林 和 阿司匹林", "华法林 和 阿司匹林" },
        { "", "" },
        { "a,b", "\"a,b\"" },
        { "say \"no\"", "\"say \"\"no\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
        { "=HYPERLINK(\"http://evil.example\",\"x\")", "\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\"" },
        { "+1+2", "\"'+1+2\"" },
        { "-2+3", "\"'-2+3\"" },
        { "@SUM(A1:A9)", "\"'@SUM(A1:A9)\"" },
        { "\t=1", "\"'\t=1\"" },
        { "\r=1", "\"'\r=1\"" },
        { "a=1", "a=1" }, // only the first character starts a formula
        { "N02B", "N02B" },
    };
    for (const auto& example : cases) {
        EXPECT_EQ(csvField(example.text), example.field) << example.text;
    }
}

} // namespace
} // namespace pylo::serve::test
