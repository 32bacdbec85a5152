#include "data/GbkCodec.h"

#include "data/DataError.h"

#include <gtest/gtest.h>

namespace pylo::data {
namespace {

TEST(GbkCodec, RoundTripsChineseAndAscii)
{
    GbkCodec codec;
    const std::string text = "华法林 Warfarin；（口服）";
    const std::string gbk = codec.encode(text);
    EXPECT_EQ(gbk.substr(0, 2), "\xBB\xAA"); // 华
    EXPECT_EQ(codec.decode(gbk), text);
}

TEST(GbkCodec, CountsTwoBytesPerChineseCharacter)
{
    GbkCodec codec;
    EXPECT_EQ(codec.byteLength("地高辛"), 6u);
    EXPECT_EQ(codec.byteLength("ab地"), 4u);
    EXPECT_EQ(codec.byteLength(""), 0u);
    // A character without a GBK form counts one byte.
    EXPECT_EQ(codec.byteLength("a\U0001F600b"), 3u);
}

TEST(GbkCodec, InvalidGbkDecodesToReplacementCharacters)
{
    GbkCodec codec;
    // A lone lead byte at the end, and a lead byte followed by an invalid trail byte.
    EXPECT_EQ(codec.decode("A\x81"), "A\xEF\xBF\xBD");
    EXPECT_EQ(codec.decode("\xFF\xFF"
                           "B"),
              "\xEF\xBF\xBD\xEF\xBF\xBD"
              "B");
}

TEST(GbkCodec, EncodingACharacterWithoutGbkFormThrowsNamingTheText)
{
    GbkCodec codec;
    try {
        codec.encode("药\U0001F600");
        FAIL() << "expected DataError";
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find("药"), std::string::npos);
    }
}

} // namespace
} // namespace pylo::data
