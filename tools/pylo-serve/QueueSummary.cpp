/*
 * Builds the short JSON text that the queue shows for a record, from its recorded input and its
 * findings. Lists and texts are cut to fixed limits, while the totals beside them count
 * everything, so a reader can tell that more was left out. Input that cannot be parsed gives a
 * summary without lines, not an error.
 */
#include "QueueSummary.h"

#include "FindingLevel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <tuple>

namespace pylo::serve {

namespace {

using json = nlohmann::ordered_json;

// A member that is missing or of the wrong type becomes null, except the name, which becomes an
// empty string; the three keys are therefore present in every line.
json lineOf(const json& drug)
{
    const auto member = [&](const char* key, auto test) {
        const auto found = drug.find(key);
        return found != drug.end() && test(*found) ? *found : json(nullptr);
    };
    const json name = member("drugname", [](const json& value) { return value.is_string(); });
    return { { "code", member("drugcode1", [](const json& value) { return value.is_number_integer(); }) },
             { "name", name.is_string() ? clipped(name.get<std::string>(), kSummaryTextBytes) : std::string() },
             { "route", member("iroute", [](const json& value) { return value.is_number_integer(); }) } };
}

// The prescription's lines as recorded: the first few, and how many there are.
void addLines(const std::string& input, json& summary)
{
    json lines = json::array();
    std::size_t count = 0;
    // With `false` the parser does not throw: bad or empty input yields a discarded value, which
    // is not an object and leaves the count at 0.
    const json recorded = json::parse(input, nullptr, false);
    if (recorded.is_object()) {
        if (const auto prescription = recorded.find("prescription");
            prescription != recorded.end() && prescription->is_array()) {
            for (const auto& drug : *prescription) {
                // count++ runs for every object, also past the limit, so were the limit 3, five
                // drugs would give three lines and a lineCount of 5. Entries that are not objects
                // are not counted.
                if (drug.is_object() && count++ < kSummaryLines) {
                    lines.push_back(lineOf(drug));
                }
            }
        } else if (recorded.contains("drugcode1")) {
            // Without a prescription array, the input itself is taken as the single drug.
            lines.push_back(lineOf(recorded));
            count = 1;
        }
    }
    summary["lineCount"] = count;
    summary["lines"] = std::move(lines);
}

json badgeOf(const FindingRecord& finding)
{
    return { { "kind", clipped(finding.kind, kSummaryNameBytes) },
             { "drugs", clipped(finding.drugs, kSummaryTextBytes) },
             { "grade", clipped(finding.grade, kSummaryNameBytes) },
             { "severity", clipped(finding.severity, kSummaryNameBytes) },
             { "level", findingLevel(finding) } };
}

} // namespace

// Cuts at a character boundary of UTF-8. "aéb" has 4 bytes; clipped to 2, byte 2 is the second
// half of "é", so the cut moves back to 1 and gives "a…". The ellipsis comes on top of `bytes`.
std::string clipped(const std::string& text, std::size_t bytes)
{
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end; // inside a character of several bytes
    }
    return text.substr(0, end) + "…";
}

std::string queueSummaryOf(const std::string& input, const std::vector<FindingRecord>& findings)
{
    json summary = json::object();
    addLines(input, summary);
    std::vector<std::size_t> shown; // the findings, notices left out
    std::map<std::tuple<int, std::string, std::string>, std::int64_t> counts; // by level, kind, grade
    for (std::size_t i = 0; i < findings.size(); ++i) {
        if (findings[i].kind != "notice") {
            shown.push_back(i);
            ++counts[{ findingLevel(findings[i]), findings[i].kind, findings[i].grade }];
        }
    }
    summary["findingCount"] = shown.size();
    json countList = json::array();
    // The map sorts by level first, so walking it backwards puts the most severe groups first and
    // the limit drops the mildest.
    for (auto count = counts.rbegin(); count != counts.rend() && countList.size() < kSummaryCounts; ++count) {
        const auto& [level, kind, grade] = count->first;
        countList.push_back({ { "kind", clipped(kind, kSummaryNameBytes) },
                              { "grade", clipped(grade, kSummaryNameBytes) },
                              { "level", level },
                              { "count", count->second } });
    }
    summary["counts"] = std::move(countList);
    // The most severe first; of one level, in the review's order.
    const std::size_t few = std::min(kSummaryFindings, shown.size());
    // Only the first `few` places are sorted. partial_sort is not stable, so comparing the indexes
    // is what keeps the review's order within a level.
    std::partial_sort(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(few), shown.end(),
                      [&](std::size_t a, std::size_t b) {
                          const int levelA = findingLevel(findings[a]);
                          const int levelB = findingLevel(findings[b]);
                          return levelA != levelB ? levelA > levelB : a < b;
                      });
    json badges = json::array();
    for (std::size_t i = 0; i < few; ++i) {
        badges.push_back(badgeOf(findings[shown[i]]));
    }
    summary["findings"] = std::move(badges);
    // Bytes that are not valid UTF-8 are replaced on output; by default dump() would throw on
    // them.
    return summary.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace pylo::serve
