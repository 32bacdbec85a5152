// Record values decoded from their bytes, checked against the bytes pxlib's
// own writers produce.

#include "FieldDecoding.h"

#include "PxDocument.h"

#include <gtest/gtest.h>

#include <limits>

namespace pylo::importer {
namespace {

// The smallest values tested are -2147483647 and -32767, one above the limits of their types. The
// limits themselves would be stored as all zero bytes, which mean null.
TEST(FieldDecoding, IntegersRoundTripThroughPxlibsWriters)
{
    PxDocument document;
    const std::int64_t longs[] = { 0, 1, -1, 42, -42, 2147483647, -2147483647, 65536, -65536 };
    for (std::int64_t value : longs) {
        SCOPED_TRACE(value);
        char bytes[4] = {};
        PX_put_data_long(document.get(), bytes, 4, static_cast<int>(value));
        EXPECT_EQ(decodeInteger(std::string_view(bytes, 4)), value);
    }
    const std::int64_t shorts[] = { 0, 1, -1, 300, -300, 32767, -32767 };
    for (std::int64_t value : shorts) {
        SCOPED_TRACE(value);
        char bytes[2] = {};
        PX_put_data_short(document.get(), bytes, 2, static_cast<short>(value));
        EXPECT_EQ(decodeInteger(std::string_view(bytes, 2)), value);
    }
}

// Each view is given its length, because a view made from the bare literal would end at the first
// zero byte and be empty.
TEST(FieldDecoding, ZeroBytesAreNullNotZeroOrTheSmallestInteger)
{
    EXPECT_EQ(decodeInteger(std::string_view("\0\0\0\0", 4)), std::nullopt);
    EXPECT_EQ(decodeInteger(std::string_view("\0\0", 2)), std::nullopt);
    EXPECT_EQ(decodeNumber(std::string_view("\0\0\0\0\0\0\0\0", 8)), std::nullopt);
    EXPECT_EQ(decodeLogical(std::string_view("\0", 1)), std::nullopt);
    EXPECT_EQ(decodeDate(std::string_view("\0\0\0\0", 4)), std::nullopt);
    // Zero itself is stored with the sign bit set.
    EXPECT_EQ(decodeInteger(std::string_view("\x80\0\0\0", 4)), 0);
}

TEST(FieldDecoding, NumbersAndLogicalsRoundTripThroughPxlibsWriters)
{
    PxDocument document;
    // The comparison is exact: the eight bytes carry the whole double, so even 1e-300 and the
    // largest double must come back unchanged.
    for (double value : { 0.5, -0.5, 1234.25, -98765.125, 1e-300, std::numeric_limits<double>::max() }) {
        SCOPED_TRACE(value);
        char bytes[8] = {};
        PX_put_data_double(document.get(), bytes, 8, value);
        EXPECT_EQ(decodeNumber(std::string_view(bytes, 8)), value);
    }
    for (std::int64_t value : { 0, 1 }) {
        char byte = 0;
        PX_put_data_byte(document.get(), &byte, 1, static_cast<char>(value));
        EXPECT_EQ(decodeLogical(std::string_view(&byte, 1)), value);
    }
}

TEST(FieldDecoding, DatesAndTimesReadAsText)
{
    PxDocument document;
    const auto stored = [&](long days) {
        std::string bytes(4, '\0');
        PX_put_data_long(document.get(), bytes.data(), 4, static_cast<int>(days));
        return bytes;
    };
    // The subtraction turns pxlib's serial day number into the stored day count: 2453006 - 1721425
    // = 731581 for 2004-01-01.
    const long firstOf2004 = PX_GregorianToSdn(2004, 1, 1) - 1721425;
    EXPECT_EQ(decodeDate(stored(firstOf2004)), "2004-01-01");
    EXPECT_EQ(decodeDate(stored(PX_GregorianToSdn(1999, 12, 31) - 1721425)), "1999-12-31");
    // Times are milliseconds since midnight, here 47109 * 1000. A fraction is printed only when
    // there is one, as 1001 shows.
    EXPECT_EQ(decodeTime(stored(((13 * 60 + 5) * 60 + 9) * 1000L)), "13:05:09");
    EXPECT_EQ(decodeTime(stored(1001)), "00:00:01.001");

    std::string timestamp(8, '\0');
    // A timestamp is one double of milliseconds: the day count times 86400000 plus the time of
    // day, here 30600 seconds for 08:30.
    PX_put_data_double(document.get(), timestamp.data(), 8,
                       static_cast<double>(firstOf2004) * 86400000.0 + (8 * 3600 + 30 * 60) * 1000.0);
    EXPECT_EQ(decodeTimestamp(timestamp), "2004-01-01 08:30:00");
}

// Whatever follows the first zero byte is dropped, even if it is not zero: "a\0b\0" reads as "a".
// Blanks before it belong to the value.
TEST(FieldDecoding, AnAlphaValueEndsAtItsFirstZeroByteAndKeepsTrailingBlanks)
{
    EXPECT_EQ(alphaBytes(std::string_view("ab\0\0\0", 5)), "ab");
    EXPECT_EQ(alphaBytes(std::string_view("ab  \0", 5)), "ab  ");
    EXPECT_EQ(alphaBytes(std::string_view("a\0b\0", 4)), "a");
    // A value that fills its field has no zero byte and is taken whole.
    EXPECT_EQ(alphaBytes("full"), "full");
    EXPECT_EQ(alphaBytes(std::string_view("\0\0", 2)), "");
}

} // namespace
} // namespace pylo::importer
