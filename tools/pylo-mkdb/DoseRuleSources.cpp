/*
 * Turns the dose text file into entries and compares them with the rows of the dose rule table.
 * The parser throws at the first line it cannot place, while the check collects problems and goes
 * on, so one run can show several. A continued text is held as one string joined with '\r', beside
 * the numbers of the lines it came from, and the check splits it again to name the exact line.
 * Rows are checked first, then the texts, and last what texts a rule lacks.
 */
#include "DoseRuleSources.h"

#include "SourceChecks.h"
#include "data/DataError.h"
#include "engine/DoseRules.h"

#include <algorithm>
#include <set>
#include <sstream>

namespace pylo::mkdb {

namespace {

// The texts every rule has: why, what to do, references (one per line).
const std::vector<std::string> kDoseTextTypes = { "WHY", "MAN", "REF" };

// A rule that passed the checks of its own row, with the line to name if it overlaps another.
struct ReadRule
{
    engine::DoseRule rule;
    std::size_t line = 0;
};

} // namespace

// Lines are told apart by their first character, so a '#' or '[' after a blank belongs to a
// continued text.
std::vector<RuleTextEntry> parseDoseTextBlocks(const std::string& content, const std::string& fileName)
{
    std::vector<RuleTextEntry> entries;
    std::optional<std::string> ruleId;
    std::istringstream stream(content);
    std::string line;
    for (std::size_t n = 1; std::getline(stream, line); ++n) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string where = fileName + ":" + std::to_string(n);
        if (line.find_first_not_of(" \t") == std::string::npos || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            const std::string key = close == std::string::npos ? std::string() : line.substr(1, close - 1);
            // The test for a missing ']' comes first, as the last one uses its position. "[R1]"
            // gives the key R1, while "[R 1]", "[]" and "[R1] x" are refused.
            if (close == std::string::npos || key.empty() || key.find_first_of(" \t") != std::string::npos
                || line.find_first_not_of(" \t", close + 1) != std::string::npos) {
                throw data::DataError(where + ": a block starts with [ruleid]");
            }
            ruleId = key;
            continue;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (entries.empty() || !ruleId) {
                throw data::DataError(where + ": a continuation line follows no text");
            }
            // The '\r' marks where this line began. The line number pushed with it keeps one
            // number for each part of the text, which the check relies on when it splits.
            entries.back().text += "\r" + line.substr(line.find_first_not_of(" \t"));
            entries.back().lines.push_back(n);
            continue;
        }
        // The " =" must end the line or be followed by a space: "WHY = a" has it at 3 and its text
        // starts at 6, while "WHY =a" is refused.
        const auto equals = line.find(" =");
        if (!ruleId || equals == std::string::npos || (equals + 2 < line.size() && line[equals + 2] != ' ')) {
            throw data::DataError(where + ": expected \"TYPE = text\" inside a [ruleid] block");
        }
        // "WHY =" is 5 long, so position 6 is past its end and the text stays empty, for the check
        // to report.
        const std::string text = equals + 3 <= line.size() ? line.substr(equals + 3) : std::string();
        entries.push_back({ *ruleId, line.substr(0, equals), text, n, { n } });
    }
    return entries;
}

std::vector<SourceProblem> checkDoseRuleSources(const TextSources& sources,
                                                const std::map<std::int32_t, std::size_t>& drugs)
{
    std::vector<SourceProblem> problems;
    const SourceTable* table = sources.findTable("doserule");
    const std::string textFile(kDoseTextFile);
    if (table == nullptr) {
        if (sources.hasDoseTextFile) {
            problems.push_back({ textFile, 1, "there is no " + std::string(kDoseRuleFile) + " for these texts" });
        }
        return problems;
    }
    if (!sources.hasDoseTextFile) {
        problems.push_back({ table->fileName, table->headerLine, "the rules have no " + textFile });
    }

    std::vector<ReadRule> rules;
    for (const SourceRow& row : table->rows) {
        // A column the table lacks reads as an empty string.
        const auto field = [&](std::string_view column) {
            const auto at = table->column(column);
            return at ? row.fields[*at] : std::string();
        };
        try {
            engine::DoseRule rule = engine::readDoseRule(field);
            if (auto problem = engine::doseRuleProblem(rule)) {
                problems.push_back({ table->fileName, row.line, "the rule " + rule.ruleId + ": " + *problem });
                continue;
            }
            if (!drugs.contains(rule.drugCode)) {
                problems.push_back({ table->fileName, row.line,
                                     "the drug code " + std::to_string(rule.drugCode) + " of the rule " + rule.ruleId
                                         + " is not a drug of C_nametokdc.tsv" });
                continue;
            }
            // Only rules that were read, have no problem of their own and name a defined drug get
            // here, so the overlap test works on complete values.
            rules.push_back({ std::move(rule), row.line });
        } catch (const data::DataError& e) {
            problems.push_back({ table->fileName, row.line, "the rule " + field("ruleid") + ": " + e.what() });
        }
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        // Comparing with earlier rules alone meets each pair once and reports the later rule.
        // Stopping at the first hit limits a rule to one report: if three rules overlap one
        // another, the third names the first and not the second.
        for (std::size_t j = 0; j < i; ++j) {
            if (engine::doseRulesOverlap(rules[j].rule, rules[i].rule)) {
                problems.push_back({ table->fileName, rules[i].line,
                                     "the rule " + rules[i].rule.ruleId + " overlaps the rule " + rules[j].rule.ruleId
                                         + " (line " + std::to_string(rules[j].line)
                                         + "): same drug, kind and route, and their age or clearance bands overlap" });
                break;
            }
        }
    }

    // Every row is counted as a rule for the texts, read or not, so that one
    // fault is not reported again as texts without their rule.
    std::map<std::string, std::size_t> ruleLines;
    for (const SourceRow& row : table->rows) {
        const auto at = table->column("ruleid");
        if (at) {
            ruleLines.emplace(row.fields[*at], row.line);
        }
    }
    std::map<std::string, std::map<std::string, std::size_t>> found;
    for (const RuleTextEntry& entry : sources.doseTexts) {
        const std::string where = "the " + entry.textType + " text of " + entry.ruleId;
        if (std::ranges::find(kDoseTextTypes, entry.textType) == kDoseTextTypes.end()) {
            problems.push_back({ textFile, entry.line, "unknown text type " + entry.textType + " (WHY, MAN, REF)" });
            continue;
        }
        if (!ruleLines.contains(entry.ruleId)) {
            problems.push_back({ textFile, entry.line, where + " has no rule in " + std::string(kDoseRuleFile) });
            continue;
        }
        // emplace keeps the first line of a repeated type, so a third copy also points to the
        // first.
        const auto [first, added] = found[entry.ruleId].emplace(entry.textType, entry.line);
        if (!added) {
            problems.push_back({ textFile, entry.line,
                                 where + " is given again (first on line " + std::to_string(first->second) + ")" });
        }
        std::size_t start = 0;
        // The last part has no '\r' after it, so its end is the size of the text. An empty text
        // still has one part, which is reported as empty.
        for (std::size_t line : entry.lines) {
            const std::size_t end = std::min(entry.text.find('\r', start), entry.text.size());
            const std::string_view part = std::string_view(entry.text).substr(start, end - start);
            if (part.find_first_not_of(" \t") == std::string_view::npos) {
                problems.push_back({ textFile, line,
                                     where + (entry.textType == "REF" ? ": a reference line is empty" : " is empty") });
            } else if (!isValidUtf8(part)) {
                problems.push_back({ textFile, line, where + " is not valid UTF-8" });
            }
            start = end + 1;
        }
    }
    for (const auto& [ruleId, line] : ruleLines) {
        for (const std::string& type : kDoseTextTypes) {
            // operator[] gives a rule without texts an empty map, so it is reported for WHY, MAN
            // and REF.
            if (!found[ruleId].contains(type)) {
                problems.push_back(
                    { table->fileName, line, "the rule " + ruleId + " has no " + type + " text in " + textFile });
            }
        }
    }
    return problems;
}

} // namespace pylo::mkdb
