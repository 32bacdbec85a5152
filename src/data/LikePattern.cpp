/*
 * Matches text against a pattern cut once into its literal runs. The constructor also notes
 * whether each end is fixed; matching then checks the fixed head and tail first and looks for the
 * remaining runs between them.
 */
#include "data/LikePattern.h"

#include <algorithm>

namespace pylo::data {

LikePattern::LikePattern(std::string_view pattern)
    : m_anchoredStart(!pattern.starts_with('%'))
    , m_anchoredEnd(!pattern.ends_with('%'))
{
    // The pattern is kept even when empty, so an empty pattern matches only empty text instead of
    // counting as all wildcards.
    if (pattern.find('%') == std::string_view::npos) {
        m_parts.emplace_back(pattern);
        return;
    }
    std::size_t from = 0;
    while (from <= pattern.size()) {
        const std::size_t wildcard = std::min(pattern.find('%', from), pattern.size());
        // Neighbouring wildcards leave no empty run: "a%%b" gives "a" and "b".
        if (wildcard > from) {
            m_parts.emplace_back(pattern.substr(from, wildcard - from));
        }
        from = wildcard + 1;
    }
}

bool LikePattern::matches(std::string_view text) const
{
    if (m_parts.empty()) {
        return true; // only wildcards
    }
    if (m_anchoredStart && m_anchoredEnd && m_parts.size() == 1) {
        return text == m_parts.front();
    }
    std::size_t from = 0;
    std::size_t first = 0;
    std::size_t last = m_parts.size();
    if (m_anchoredStart) {
        if (!text.starts_with(m_parts.front())) {
            return false;
        }
        from = m_parts.front().size();
        first = 1;
    }
    if (m_anchoredEnd) {
        const std::string& tail = m_parts.back();
        // The size test keeps head and tail from sharing characters: "ab%ba" must not match "aba",
        // where 3 is less than 2 + 2.
        if (text.size() < from + tail.size() || !text.ends_with(tail)) {
            return false;
        }
        text = text.substr(0, text.size() - tail.size());
        last -= 1;
    }
    // The middle runs in order, each as early as it can stand.
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t at = text.find(m_parts[i], from);
        if (at == std::string_view::npos) {
            return false;
        }
        from = at + m_parts[i].size();
    }
    return true;
}

} // namespace pylo::data
