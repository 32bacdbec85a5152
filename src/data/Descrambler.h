#pragma once

#include <string>
#include <string_view>

namespace pylo::data {

// The stored reference texts are scrambled byte by byte: the byte at 1-based
// position p is kept rotated right by (p mod 8) bits. Reading rotates it back.
std::string descramble(std::string_view stored);

// The inverse, for building reference databases.
std::string scramble(std::string_view plain);

} // namespace pylo::data
