/*
 * Checks the query, reads the figures from the store in one go and merges them in memory. The
 * record store's statistics and the queue's decisions each bring rows per day and per rule; two
 * ordered maps join them by key, so a day or rule known to just one source still gets a row. The
 * maps then feed either a CSV table or a JSON document with totals and two ranked lists of rules.
 */
#include "WorkbenchStats.h"

#include "CsvField.h"
#include "QueueStore.h"
#include "RecordService.h"
#include "TimeRange.h"
#include "WorkbenchAnswers.h"

#include <algorithm>
#include <map>

namespace pylo::serve {

namespace {

using json = nlohmann::ordered_json;

// Caps both ranked lists of the JSON answer; the CSV table of rules is not cut.
constexpr std::size_t kTopRules = 10;

// Lets an absent "from" or "to" show as null in the JSON rather than as an empty string.
json textOrNull(const std::string& text)
{
    return text.empty() ? json(nullptr) : json(text);
}

} // namespace

HttpResponse statsAnswer(const HttpRequest& request, StorePool& pool)
{
    // Unknown names are refused rather than ignored: a misspelt "fromat=csv" would otherwise be
    // answered with JSON and no hint why.
    for (const auto& [key, value] : request.query) {
        if (key != "from" && key != "to" && key != "format" && key != "table") {
            return errorResponse(400, "unknown query parameter \"" + key + "\" (known: from, to, format, table)");
        }
    }
    std::string problem;
    const auto range = timeRangeOf(request.query, problem);
    if (!range) {
        return errorResponse(400, problem);
    }
    const std::optional<std::string> from = range->from;
    const std::optional<std::string> before = range->before;
    const std::string format = request.queryValue("format").value_or("json");
    const std::string table = request.queryValue("table").value_or("days");
    // Both values are checked whatever the format, so a wrong table gives 400 even for JSON, which
    // does not use it.
    if ((format != "json" && format != "csv") || (table != "days" && table != "rules")) {
        return errorResponse(400, "format must be json or csv, table days or rules");
    }
    // Carries the results of all three queries out of the callback, so that merging and formatting
    // need no store.
    struct Figures
    {
        StoreStats stats;
        std::vector<DecisionDay> decisions;
        std::vector<RuleDecisions> rules;
    };
    const Figures figures = pool.with([&](RecordStore& store) {
        QueueStore queue(store.connection());
        // The queue's queries take plain strings, so an open start becomes "", which sorts before
        // any other text.
        const std::string low = from.value_or("");
        const std::string high = before.value_or("~"); // "~" sorts after every time
        return Figures { store.stats(from, before), queue.decisionDays(low, high), queue.ruleDecisions(low, high) };
    });

    struct Day
    {
        std::int64_t reviews = 0;
        std::int64_t flagged = 0;
        DecisionDay decided;
    };
    std::map<std::string, Day> days;
    for (const auto& day : figures.stats.days) {
        // The first use of a key creates its row, so the two loops can fill the same day in turn,
        // whichever source knows it.
        days[day.day].reviews = day.reviews;
        days[day.day].flagged = day.withFindings;
    }
    for (const auto& day : figures.decisions) {
        days[day.day].decided = day;
    }
    // One merged row: shown, accepted and overridden come from the store's statistics, label,
    // passed and returned from the queue.
    struct Rule
    {
        std::string kind;
        std::string rule;
        std::string label;
        std::int64_t shown = 0;
        std::int64_t accepted = 0;
        std::int64_t overridden = 0; // by clinicians, on their cards
        std::int64_t passed = 0; // by pharmacists, flagged with it
        std::int64_t returned = 0;
    };
    // Keyed by kind and rule together, so that the same rule text under two kinds stays two rows.
    std::map<std::pair<std::string, std::string>, Rule> rules;
    for (const auto& rule : figures.stats.rules) {
        // The label stays empty here because the queue supplies it; a rule without a row there
        // goes out with an empty label.
        rules[{ rule.kind, rule.rule }]
            = { rule.kind, rule.rule, {}, rule.shown, rule.accepted, rule.overridden, 0, 0 };
    }
    for (const auto& rule : figures.rules) {
        // Finds the row made above or creates one with zero counts, which is why kind and rule are
        // set again below.
        Rule& kept = rules[{ rule.kind, rule.rule }];
        kept.kind = rule.kind;
        kept.rule = rule.rule;
        kept.label = rule.label;
        kept.passed = rule.passed;
        kept.returned = rule.returned;
    }

    const std::string fromText = request.queryValue("from").value_or("");
    const std::string toText = request.queryValue("to").value_or("");
    if (format == "csv") {
        HttpResponse response;
        response.contentType = "text/csv; charset=utf-8";
        // The name repeats the bounds as they were asked for: table=rules with only to=T gives
        // pylo-stats-rules-T.csv.
        response.headers.emplace_back("Content-Disposition",
                                      "attachment; filename=\"pylo-stats-" + table
                                          + (fromText.empty() ? "" : "-" + fromText)
                                          + (toText.empty() ? "" : "-" + toText) + ".csv\"");
        // The byte order mark makes spreadsheet programs read the Chinese texts as UTF-8.
        response.body = "\xEF\xBB\xBF";
        if (table == "days") {
            response.body += "day,reviews,flagged,passed,returned,double_signed,timeout_passed,system_passed\r\n";
            for (const auto& [day, counts] : days) {
                response.body += day + "," + std::to_string(counts.reviews) + "," + std::to_string(counts.flagged) + ","
                    + std::to_string(counts.decided.passed) + "," + std::to_string(counts.decided.returned) + ","
                    + std::to_string(counts.decided.doubleSigned) + "," + std::to_string(counts.decided.timeoutPassed)
                    + "," + std::to_string(counts.decided.systemPassed) + "\r\n";
            }
        } else {
            response.body
                += "kind,rule,label,shown,accepted,overridden,passed_by_pharmacists,returned_by_pharmacists\r\n";
            for (const auto& [key, rule] : rules) {
                // The three texts go through csvField, while the counts are plain digits and need
                // no quoting.
                response.body += csvField(rule.kind) + "," + csvField(rule.rule) + "," + csvField(rule.label) + ","
                    + std::to_string(rule.shown) + "," + std::to_string(rule.accepted) + ","
                    + std::to_string(rule.overridden) + "," + std::to_string(rule.passed) + ","
                    + std::to_string(rule.returned) + "\r\n";
            }
        }
        return response;
    }

    json dayList = json::array();
    std::int64_t reviews = 0;
    std::int64_t flagged = 0;
    // The row type serves as the accumulator here; its day is not used.
    DecisionDay total;
    for (const auto& [day, counts] : days) {
        reviews += counts.reviews;
        flagged += counts.flagged;
        total.passed += counts.decided.passed;
        total.returned += counts.decided.returned;
        total.doubleSigned += counts.decided.doubleSigned;
        total.timeoutPassed += counts.decided.timeoutPassed;
        total.systemPassed += counts.decided.systemPassed;
        dayList.push_back({ { "day", day },
                            { "reviews", counts.reviews },
                            { "flagged", counts.flagged },
                            { "passed", counts.decided.passed },
                            { "returned", counts.decided.returned },
                            { "doubleSigned", counts.decided.doubleSigned },
                            { "timeoutPassed", counts.decided.timeoutPassed },
                            { "systemPassed", counts.decided.systemPassed } });
    }
    // A copy that can be sorted by count. It starts in the map's order, by kind and then rule,
    // which settles ties below.
    std::vector<Rule> ordered;
    for (const auto& [key, rule] : rules) {
        ordered.push_back(rule);
    }
    const auto ruleJson = [](const Rule& rule) {
        return json { { "kind", rule.kind },
                      { "rule", rule.rule },
                      { "label", rule.label },
                      { "shown", rule.shown },
                      { "accepted", rule.accepted },
                      { "overridden", rule.overridden },
                      { "passedByPharmacists", rule.passed },
                      { "returnedByPharmacists", rule.returned } };
    };
    std::stable_sort(ordered.begin(), ordered.end(), [](const Rule& a, const Rule& b) { return a.shown > b.shown; });
    json topFlagged = json::array();
    // The counts descend, so the first zero ends the list: shown counts of 5, 3, 0 and 0 give two
    // entries.
    for (std::size_t i = 0; i < ordered.size() && i < kTopRules && ordered[i].shown > 0; ++i) {
        topFlagged.push_back(ruleJson(ordered[i]));
    }
    // Ranks by both kinds of override together: 2 overridden and 3 passed (5) come before 4 and 0
    // (4). The sort is stable and works on the order left by the one above, so equal sums stay
    // ordered by shown; swapping the two blocks would change that.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Rule& a, const Rule& b) { return a.overridden + a.passed > b.overridden + b.passed; });
    json topOverridden = json::array();
    for (std::size_t i = 0; i < ordered.size() && i < kTopRules && ordered[i].overridden + ordered[i].passed > 0; ++i) {
        topOverridden.push_back(ruleJson(ordered[i]));
    }
    // The share is null without reviews, which avoids dividing by zero; 3 flagged of 12 give 0.25,
    // where integer division would give 0. A missing median is likewise null, so it cannot be
    // taken for 0 seconds.
    return jsonResponse(
        200,
        { { "from", textOrNull(fromText) },
          { "to", textOrNull(toText) },
          { "reviews", reviews },
          { "flagged", flagged },
          { "flaggedShare", reviews > 0 ? json(static_cast<double>(flagged) / reviews) : json(nullptr) },
          { "decisions",
            { { "passed", total.passed },
              { "returned", total.returned },
              { "doubleSigned", total.doubleSigned },
              { "timeoutPassed", total.timeoutPassed },
              { "systemPassed", total.systemPassed } } },
          { "medianSecondsToDecision",
            figures.stats.medianSecondsToDecision ? json(*figures.stats.medianSecondsToDecision) : json(nullptr) },
          { "days", dayList },
          { "topFlagged", topFlagged },
          { "topOverridden", topOverridden } });
}

} // namespace pylo::serve
