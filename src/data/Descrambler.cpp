/*
 * Rotates each byte by an amount that depends on its position, left to read and right to store, so
 * the two functions undo each other.
 */
#include "data/Descrambler.h"

#include <bit>
#include <cstdint>

namespace pylo::data {

namespace {

template<bool Left> std::string rotateEach(std::string_view bytes)
{
    std::string out(bytes);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Position 1 shifts by 1, so 'A' (0x41) is stored as 0xA0; position 8 shifts by 0 and
        // stays as it is.
        const int shift = static_cast<int>((i + 1) % 8);
        const auto byte = static_cast<std::uint8_t>(out[i]);
        out[i] = static_cast<char>(Left ? std::rotl(byte, shift) : std::rotr(byte, shift));
    }
    return out;
}

} // namespace

std::string descramble(std::string_view stored)
{
    return rotateEach<true>(stored);
}

std::string scramble(std::string_view plain)
{
    return rotateEach<false>(plain);
}

} // namespace pylo::data
