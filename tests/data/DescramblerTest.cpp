/*
 * Checks the byte rotation of descramble() against fixed values, then checks that scramble()
 * undoes it.
 */
#include "data/Descrambler.h"

#include <gtest/gtest.h>

#include <string>

namespace pylo::data {
namespace {

std::string bytes(std::initializer_list<unsigned char> values)
{
    // Built from a range, so zero bytes are kept.
    return std::string(values.begin(), values.end());
}

struct DescrambleCase
{
    const char* name;
    std::string stored;
    std::string plain;
};

TEST(Descrambler, RotatesEachByteLeftByItsPositionModuloEight)
{
    // Positions count from 1. 0x41 rotated left by 1 is 0x82, and 0x42 rotated by 2 is 0x09, its
    // top bits coming back in below. Position 8 rotates by 0.
    const DescrambleCase cases[] = {
        { "two bytes", bytes({ 0x41, 0x42 }), bytes({ 0x82, 0x09 }) },
        { "one byte 0x80", bytes({ 0x80 }), bytes({ 0x01 }) },
        { "0xFF everywhere", std::string(9, '\xFF'), std::string(9, '\xFF') },
        { "position 8 unchanged", bytes({ 0, 0, 0, 0, 0, 0, 0, 0x5A }), bytes({ 0, 0, 0, 0, 0, 0, 0, 0x5A }) },
        { "position 9 rotates by 1 again", bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 0x41 }),
          bytes({ 0, 0, 0, 0, 0, 0, 0, 0, 0x82 }) },
        { "empty", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(descramble(c.stored), c.plain);
    }
}

TEST(Descrambler, ScrambleIsTheInverseForEveryByteAtEveryPosition)
{
    std::string all;
    // A round adds 257 bytes, one more than a multiple of 8, so each value moves on one position
    // and has met all eight after eight rounds.
    for (int repeat = 0; repeat < 8; ++repeat) {
        for (int value = 0; value < 256; ++value) {
            all.push_back(static_cast<char>(value));
        }
        all.push_back('x'); // shifts the positions for the next round
    }
    EXPECT_EQ(descramble(scramble(all)), all);
    // Rules out a pair of functions that both change nothing.
    EXPECT_NE(scramble(all), all);
}

} // namespace
} // namespace pylo::data
