// The dates and times a query may give, and the cursors the records' pages hand out.
#include "TimeRange.h"

#include "RecordStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace pylo::serve::test {
namespace {

// Each text is tried as the start and as the end of a range. A bare day used as an end gets a "U",
// the character after "T": compared as text, "2026-03-01U" comes after "2026-03-01T23:59:59.999Z"
// and before "2026-03-02", so the whole day is inside. A full time reads the same either way, with
// ".000" added when it has no milliseconds.
TEST(TimeRangeTest, takesOnlyDaysAndTimesOfTheCalendar)
{
    const struct
    {
        const char* text;
        std::optional<std::string> from; // as a start; nullopt: refused
        std::optional<std::string> to; // as an end
    } cases[] = {
        { "2026-03-01", "2026-03-01", "2026-03-01U" },
        { "2028-02-29", "2028-02-29", "2028-02-29U" }, // a leap year
        { "2000-02-29", "2000-02-29", "2000-02-29U" }, // divisible by 400
        { "2026-12-31", "2026-12-31", "2026-12-31U" },
        { "2026-03-01T08:00:00Z", "2026-03-01T08:00:00.000Z", "2026-03-01T08:00:00.000Z" },
        { "2026-03-01T23:59:59.999Z", "2026-03-01T23:59:59.999Z", "2026-03-01T23:59:59.999Z" },
        { "2026-13-01", std::nullopt, std::nullopt },
        { "2026-00-10", std::nullopt, std::nullopt },
        { "2026-02-30", std::nullopt, std::nullopt },
        { "2026-02-29", std::nullopt, std::nullopt }, // not a leap year
        { "1900-02-29", std::nullopt, std::nullopt }, // divisible by 100
        { "2026-04-31", std::nullopt, std::nullopt },
        { "2026-03-00", std::nullopt, std::nullopt },
        { "2026-03-01T99:00:00Z", std::nullopt, std::nullopt },
        { "2026-03-01T24:00:00Z", std::nullopt, std::nullopt },
        { "2026-03-01T12:60:00Z", std::nullopt, std::nullopt },
        { "2026-03-01T12:00:60Z", std::nullopt, std::nullopt },
        { "2026-03-01T12:00:00", std::nullopt, std::nullopt }, // no zone: not UTC
        { "2026-03-01T12:00:00+08:00", std::nullopt, std::nullopt },
        { "2026-03-01T12:00:00.5Z", std::nullopt, std::nullopt },
        { "2026-3-1", std::nullopt, std::nullopt },
        { "-026-03-01", std::nullopt, std::nullopt },
        { "2026-03-01x", std::nullopt, std::nullopt },
        { "yesterday", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.text);
        // The flag chooses the reading: false for a start, true for an end. A refused text must be
        // refused in both.
        EXPECT_EQ(rangeBound(example.text, false), example.from);
        EXPECT_EQ(rangeBound(example.text, true), example.to);
    }
}

TEST(TimeRangeTest, aRangeIsReadOnceForEveryRoute)
{
    std::string problem;
    // A parameter that is no bound, such as limit, does not make the range fail.
    const auto range = timeRangeOf({ { "from", "2026-03-01" }, { "to", "2026-03-31" }, { "limit", "5" } }, problem);
    ASSERT_TRUE(range) << problem;
    EXPECT_EQ(range->from, "2026-03-01");
    EXPECT_EQ(range->before, "2026-03-31U");

    const auto open = timeRangeOf({ { "from", "" } }, problem); // as a page's empty field sends it
    // An empty field leaves its side of the range open, although rangeBound itself refuses an
    // empty text.
    ASSERT_TRUE(open) << problem;
    EXPECT_FALSE(open->from);
    EXPECT_FALSE(open->before);

    EXPECT_FALSE(timeRangeOf({ { "to", "2026-02-30" } }, problem));
    EXPECT_NE(problem.find("\"2026-02-30\""), std::string::npos) << problem;
    // Both days are valid alone; the pair is refused because the end "2026-03-01U" sorts before
    // the start "2026-03-02".
    EXPECT_FALSE(timeRangeOf({ { "from", "2026-03-02" }, { "to", "2026-03-01" } }, problem));
    EXPECT_NE(problem.find("before it starts"), std::string::npos) << problem;
    EXPECT_TRUE(timeRangeOf({ { "from", "2026-03-01" }, { "to", "2026-03-01" } }, problem)); // that one day
}

TEST(TimeRangeTest, aCursorIsOnlyOneThePagesWrite)
{
    const std::string id = "0190f5c2-7d4e-7a1b-8c3d-4e5f60718293";
    // The accepted form is a time with milliseconds, a bar and a lower-case id, with nothing after
    // it.
    EXPECT_TRUE(isRecordCursor("2026-03-01T08:00:00.000Z|" + id));
    // The refused ones include a missing or cut-off part, an impossible day, a time without
    // milliseconds, an id one character too long, an upper-case id and a third part.
    for (const std::string& bad : std::vector<std::string> {
             "abc", "2026-03-01T08:00:00.000Z", "2026-03-01T08:00:00.000Z|", "2026-03-01T08:00:00.000Z|abc",
             "2026-02-30T08:00:00.000Z|" + id, "2026-03-01T08:00:00Z|" + id, "2026-03-01T08:00:00.000Z|" + id + "0",
             "2026-03-01T08:00:00.000Z|0190F5C2-7D4E-7A1B-8C3D-4E5F60718293",
             "2026-03-01T08:00:00.000Z|0190f5c2-7d4e-7a1b-8c3d-4e5f60718293|x", "' OR 1=1 --|" + id }) {
        EXPECT_FALSE(isRecordCursor(bad)) << bad;
    }
}

} // namespace
} // namespace pylo::serve::test
