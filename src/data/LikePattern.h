#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

// A like-pattern of the name searches: "%" stands for any run of characters
// (none included); every other character, "_", quotes and backslashes too,
// stands for itself, and letter case counts. Patterns and texts are UTF-8, so
// a literal part can only match whole characters.
class LikePattern
{
public:
    explicit LikePattern(std::string_view pattern);

    bool matches(std::string_view text) const;

private:
    std::vector<std::string> m_parts; // the literal runs between the wildcards
    bool m_anchoredStart = true; // no "%" before the first run
    bool m_anchoredEnd = true; // no "%" after the last run
};

} // namespace pylo::data
