/*
 * Pins down how a bit mask of symptoms becomes a short or a long line of text.
 */
#include "engine/SymptomTexts.h"

#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

// 33 is 32 + 1, so the first and the last text appear. The free text is used only with bit 1: mask
// 6 drops "x".
TEST(SymptomTexts, ShortLineFromTheHighestBitDown)
{
    const struct
    {
        std::int32_t symptoms;
        const char* other;
        const char* line;
    } cases[] = {
        { 63, "", "药疹;休克;哮喘;恶心;贫血;其它反应." },
        { 33, "头痛", "药疹;其它反应:头痛" },
        { 1, "", "其它反应." },
        { 6, "x", "恶心;贫血;" },
        { 0, "头痛", "" },
        { 64, "", "" },
        { -5, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symptoms);
        EXPECT_EQ(GetSymptomText(c.symptoms, c.other), c.line);
    }
}

TEST(SymptomTexts, LongLineUsesFullWidthSemicolons)
{
    EXPECT_EQ(GetSymptomDetailText(6), "恶心，呕吐，腹泻；贫血，或血常规不正常；");
    EXPECT_EQ(GetSymptomDetailText(63),
              "药疹；休克，意识模糊；哮喘，呼吸短促；恶心，呕吐，腹泻；贫血，或血常规不正常；其它反应.");
    // A mask with only a bit above the six known ones gives no text.
    EXPECT_EQ(GetSymptomDetailText(64), "");
    EXPECT_EQ(GetSymptomDetailText(0), "");
}

} // namespace
} // namespace pylo::engine
