/*
 * Checks how a database field is read as an integer or as text, whatever kind of value it holds.
 * Null is accepted and reads as 0 or as an empty text, while a value that is no whole 32-bit
 * number raises a DataError naming the field.
 */
#include "data/FieldValue.h"

#include "data/DataError.h"
#include "data/ReferenceWriter.h"

#include <gtest/gtest.h>

#include <optional>

namespace pylo::data {
namespace {

FieldValue nullValue()
{
    // A default FieldValue is null.
    return {};
}
FieldValue realValue(double value)
{
    FieldValue field;
    field.kind = FieldValue::Kind::Real;
    field.real = value;
    return field;
}

struct IntegerCase
{
    const char* name;
    FieldValue value;
    std::optional<std::int32_t> expected; // nullopt: not a valid integer
};

TEST(FieldValue, ReadsIntegersByTheFieldRules)
{
    // An empty text is an error although null reads 0. The last value is 2 to the power of 32,
    // which would become 0 if it were simply cut to 32 bits.
    const IntegerCase cases[] = {
        { "null reads 0", nullValue(), 0 },
        { "stored integer", integerValue(7), 7 },
        { "numeric text", textValue("1"), 1 },
        { "text with blanks", textValue(" 12 "), 12 },
        { "negative text", textValue("-3"), -3 },
        { "whole real", realValue(2.0), 2 },
        { "empty text", textValue(""), std::nullopt },
        { "letters", textValue("x"), std::nullopt },
        { "trailing garbage", textValue("1a"), std::nullopt },
        { "fraction", realValue(1.5), std::nullopt },
        { "beyond 32 bits", integerValue(4294967296LL), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(fieldAsInteger(c.value, "t.f"), *c.expected);
        } else {
            // Nothing may be rounded or cut off: 1.5 and "1a" have to throw.
            EXPECT_THROW(fieldAsInteger(c.value, "t.f"), DataError);
        }
    }
}

TEST(FieldValue, ConversionErrorNamesTheFieldAndValue)
{
    try {
        textAsInteger("abc", "parmain.symptom3");
        // Without this line a call that does not throw would pass unnoticed.
        FAIL() << "expected DataError";
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "parmain.symptom3: 'abc' is not a valid integer value");
    }
}

TEST(FieldValue, TextOfNumbersAndNull)
{
    EXPECT_EQ(fieldAsText(nullValue()), "");
    EXPECT_EQ(fieldAsText(integerValue(5)), "5");
    EXPECT_EQ(fieldAsText(textValue("D")), "D");
    // A whole real is written without a decimal part.
    EXPECT_EQ(fieldAsText(realValue(3.0)), "3");
}

} // namespace
} // namespace pylo::data
