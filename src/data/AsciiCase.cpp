/*
 * Converts and compares text by plain arithmetic on the letter ranges, with no call to the
 * locale's functions. Both comparisons fold each side to lower case, one byte at a time, without
 * building new strings.
 */
#include "data/AsciiCase.h"

#include <algorithm>

namespace pylo::data {

namespace {

char lowerLetter(char c)
{
    // For 'Q' the offset from 'A' is 16, which lands on 'q'; a byte outside the range comes back
    // as it was.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperLetter(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

std::string lowerAscii(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), lowerLetter);
    return lower;
}

std::string upperAscii(std::string_view text)
{
    std::string upper(text);
    std::ranges::transform(upper, upper.begin(), upperLetter);
    return upper;
}

bool equalsIgnoringLetterCase(std::string_view a, std::string_view b)
{
    // Texts of different length are unequal.
    return std::ranges::equal(a, b, [](char x, char y) { return lowerLetter(x) == lowerLetter(y); });
}

bool startsWithIgnoringLetterCase(std::string_view text, std::string_view prefix)
{
    // An empty prefix matches every text.
    return text.size() >= prefix.size() && equalsIgnoringLetterCase(text.substr(0, prefix.size()), prefix);
}

} // namespace pylo::data
