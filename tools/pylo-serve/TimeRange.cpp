/*
 * Checks the dates and times of a query and turns them into text bounds that are compared as
 * strings. This works because the fields have fixed widths and run from year to millisecond, so
 * text order is time order. The small helpers check one part each at fixed positions; rangeBound
 * joins them into one bound, and timeRangeOf builds both bounds and compares them.
 */
#include "TimeRange.h"

#include <charconv>

namespace pylo::serve {

namespace {

// The number of exactly `width` digits at `at`, or nullopt.
std::optional<int> digits(const std::string& text, std::size_t at, std::size_t width)
{
    if (at + width > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, first + width, value);
    // from_chars stops early at a non-digit ("1a") and takes a minus sign ("-5"), so both the end
    // and the first character are checked.
    if (error != std::errc() || end != first + width || *first == '+' || *first == '-') {
        return std::nullopt;
    }
    return value;
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DD" at the start of the text, a day of the calendar.
bool startsWithDay(const std::string& text)
{
    static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    // The day's digits were found at 8 and 9, so the text has at least ten characters before 4 and
    // 7 are indexed.
    if (!year || !month || !day || text[4] != '-' || text[7] != '-' || *month < 1 || *month > 12 || *day < 1) {
        return false;
    }
    // February 2024 gives 28 + 1 = 29 days; 1900 divides by 100 but not by 400, so its February
    // keeps 28.
    const int days = kDays[*month - 1] + (*month == 2 && isLeapYear(*year) ? 1 : 0);
    return *day <= days;
}

// "THH:MM:SS" at position 10, a time of the day (no leap second: the store's clock has none).
bool hasTimeOfDay(const std::string& text)
{
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    return text.size() >= 19 && text[10] == 'T' && text[13] == ':' && text[16] == ':' && hour && minute && second
        && *hour < 24 && *minute < 60 && *second < 60;
}

bool isMillis(const std::string& text)
{
    return text.size() == 4 && text[0] == '.' && digits(text, 1, 3).has_value();
}

} // namespace

std::optional<std::string> rangeBound(const std::string& text, bool end)
{
    if (!startsWithDay(text)) {
        return std::nullopt;
    }
    if (text.size() == 10) {
        // 'U' sorts after the 'T' of every time of that day.
        return end ? text + "U" : text;
    }
    if (!hasTimeOfDay(text) || text.back() != 'Z') {
        return std::nullopt;
    }
    // The size is at least 20 here: at 19 the last character would be a digit of the seconds, not
    // 'Z', so the subtraction cannot wrap.
    const std::string fraction = text.substr(19, text.size() - 20);
    if (fraction.empty()) {
        // Milliseconds are filled in to keep text order: '.' sorts before 'Z', so "08:00:00.500Z"
        // would otherwise come before "08:00:00Z".
        return text.substr(0, 19) + ".000Z";
    }
    return isMillis(fraction) ? std::optional<std::string>(text) : std::nullopt;
}

bool isStoreTime(const std::string& text)
{
    return text.size() == 24 && startsWithDay(text) && hasTimeOfDay(text) && isMillis(text.substr(19, 4))
        && text.back() == 'Z';
}

std::optional<TimeRange> timeRangeOf(const std::vector<std::pair<std::string, std::string>>& query,
                                     std::string& problem)
{
    const auto given = [&](const char* name) -> std::optional<std::string> {
        for (const auto& [key, value] : query) {
            // The first non-empty value of a repeated name counts; later ones are ignored.
            if (key == name && !value.empty()) {
                return value;
            }
        }
        return std::nullopt;
    };
    TimeRange range;
    for (const char* name : { "from", "to" }) {
        const auto text = given(name);
        if (!text) {
            continue;
        }
        const bool end = name == std::string_view("to");
        const auto bound = rangeBound(*text, end);
        if (!bound) {
            problem = std::string(name) + " must be a UTC date such as 2026-01-31 or a time such as "
                + "2026-01-31T08:00:00Z, of the calendar; not \"" + *text + "\"";
            return std::nullopt;
        }
        (end ? range.before : range.from) = bound;
    }
    // The same day in both passes, as "2026-01-31" sorts before "2026-01-31U". Two equal times
    // pass too and give an empty range.
    if (range.from && range.before && *range.from > *range.before) {
        problem = "the range ends (to=" + *given("to") + ") before it starts (from=" + *given("from") + ")";
        return std::nullopt;
    }
    return range;
}

} // namespace pylo::serve
