#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pylo::serve {

// A bound of a range, "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS[.mmm]Z", as the store's time text;
// `end`: a whole day is included. nullopt when it is neither, or names no day or time of the
// calendar (2026-02-30, 24:00:00).
std::optional<std::string> rangeBound(const std::string& text, bool end);

// Whether the text is a time as the store writes it: "YYYY-MM-DDTHH:MM:SS.mmmZ", of the calendar.
bool isStoreTime(const std::string& text);

// The records of a range: from `from` (included) to `before` (excluded); an absent bound is open.
struct TimeRange
{
    std::optional<std::string> from;
    std::optional<std::string> before;
};

// The range the query's `from` and `to` give (`to` a day includes it; an empty value is absent).
// nullopt with the reason in `problem` when one is not a day or time of the calendar, or the
// range ends before it starts.
std::optional<TimeRange> timeRangeOf(const std::vector<std::pair<std::string, std::string>>& query,
                                     std::string& problem);

} // namespace pylo::serve
