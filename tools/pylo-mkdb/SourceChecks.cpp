/*
 * Checks the text sources of a reference database and returns their faults as sorted lines of the
 * form "file:line: what". A first pass takes the tables one by one: columns, values and keys. If
 * it finds the structure sound, a second pass follows the references between tables and from texts
 * to their rows, collecting the defined drugs and pairs as it goes, since later checks look them
 * up. Faults are gathered rather than thrown, so one run can show many. The UTF-8 test is also
 * used by the dose rule checks.
 */
#include "SourceChecks.h"

#include "DoseRuleSources.h"
#include "data/DataError.h"
#include "data/DuplicateGroupMembers.h"
#include "data/FieldValue.h"
#include "data/GbkCodec.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace pylo::mkdb {

namespace {

using Key = std::vector<std::int32_t>;

// Joins the parts with single spaces, so the key {3, 12} reads "3 12", as in the fault messages.
std::string keyText(const Key& key)
{
    std::string text;
    for (const std::int32_t part : key) {
        text += (text.empty() ? "" : " ") + std::to_string(part);
    }
    return text;
}

// The text types each pair of a text file must have, in their usual order.
const std::vector<std::string> kInteractionTextTypes = { "CN1", "CN2", "WAR", "EFF", "MEC", "MAN", "DIS", "REF" };
const std::vector<std::string> kReactionTextTypes = { "CN1", "CN2", "DIS", "REF" };

// The columns each table must have (the checks and the screening read them).
const std::map<std::string_view, std::vector<std::string_view>> kRequiredColumns = {
    { "C_nametokdc", { "drugcode1", "needkind", "drugname", "drugname_p" } },
    { "C_administrationroute", { "adminroutedesc", "activitycode" } },
    { "kdctoclass", { "drugcode1", "drugclass" } },
    { "interactions",
      { "drugclass1", "drugclass2", "interactiontype", "drug1oral", "drug1topical", "drug1systemic", "drug2oral",
        "drug2topical", "drug2systemic", "onsetcode", "severitycode", "documentationcode" } },
    { "parclass", { "drugcode1", "drugclass" } },
    { "parmain",
      { "drugclass1", "drugclass2", "symptom1", "symptom2", "symptom3", "symptom4", "symptom5", "symptom6" } },
    { "partoingredient", { "drugcode1", "drugclass", "ingredient" } },
    { "pardrug", { "drugcode1", "drugclass1", "drugclass2" } },
    { "kdctoname", { "drugcode1", "drugcode2", "c_drugname" } },
    { "drugatc", { "drugcode1", "atccode" } },
    { "duplicategroup",
      { "atcprefix", "groupname", "drugoral", "drugtopical", "drugsystemic", "onsetcode", "severitycode",
        "documentationcode" } },
    { "doserule",
      { "ruleid", "drugcode1", "drugoral", "drugtopical", "drugsystemic", "kind", "severitycode",
        "documentationcode" } },
};

// The text types each duplicate-therapy rule must have: why, what to do, references.
const std::vector<std::string> kGroupTextTypes = { "WHY", "MAN", "REF" };

// The columns that make a row's key: a second row with the same key is refused.
const std::map<std::string_view, std::vector<std::string_view>> kKeyColumns = {
    { "C_nametokdc", { "drugcode1", "needkind", "drugname" } },
    { "C_administrationroute", { "adminroutedesc" } },
    { "kdctoclass", { "drugcode1", "drugclass" } },
    { "interactions", { "drugclass1", "drugclass2" } },
    { "parclass", { "drugcode1", "drugclass" } },
    { "parmain", { "drugclass1", "drugclass2" } },
    { "partoingredient", { "drugcode1", "drugclass", "ingredient" } },
    { "pardrug", { "drugcode1", "drugclass1", "drugclass2" } },
    { "kdctoname", { "drugcode1", "drugcode2" } },
    { "drugatc", { "drugcode1", "atccode" } },
    { "duplicategroup", { "atcprefix" } },
    { "doserule", { "ruleid" } },
};

// Holds the state of one check. The order of the calls in run() matters: checkDrugs fills m_drugs,
// checkInteractions and checkReactions fill the pair maps, and the text, duplicate-therapy and
// dose checks read them. Problems pile up in m_problems, so an object is meant for a single run.
class Checker
{
public:
    // Keeps a reference and no copy, so the sources must outlive the checker.
    explicit Checker(const TextSources& sources)
        : m_sources(sources)
    {
    }

    std::vector<std::string> run()
    {
        // Each table is checked even after one has failed, so that faults of structure in several
        // tables show together.
        for (const SourceTable& table : m_sources.tables) {
            checkTable(table);
        }
        // The checks below read columns without asking whether they exist, and integers without
        // asking whether they parsed. A missing column, an empty required field or a bad integer
        // therefore ends the run here. Repeated keys and badly encoded texts do not, as they leave
        // the values readable.
        if (m_structureSound) {
            checkDrugs();
            checkInteractions();
            checkReactions();
            // Both text checks need the pair maps complete, so they follow checkInteractions and
            // checkReactions.
            checkTexts(m_sources.interactionTexts, kInteractionTextFile, kInteractionTextTypes, m_interactionPairs);
            checkTexts(m_sources.reactionTexts, kReactionTextFile, kReactionTextTypes, m_reactionPairs);
            checkDuplicateTherapy();
            // The dose checks report in a type of their own; their problems are taken over here so
            // that they are sorted with the rest.
            for (auto& problem : checkDoseRuleSources(m_sources, m_drugs)) {
                m_problems.push_back({ std::move(problem.fileName), problem.line, std::move(problem.what) });
            }
        }
        // Sorts by file name, then line. The sort is stable, so several faults of one line keep
        // the order in which they were found.
        std::ranges::stable_sort(m_problems, {}, [](const Problem& p) { return std::tie(p.fileName, p.line); });
        std::vector<std::string> lines;
        for (const Problem& problem : m_problems) {
            lines.push_back(problem.fileName + ":" + std::to_string(problem.line) + ": " + problem.what);
        }
        return lines;
    }

private:
    // A fault in parts and not yet as text, so that lines sort as numbers: 9 comes before 10,
    // which sorting the finished strings would reverse.
    struct Problem
    {
        std::string fileName;
        std::size_t line = 0;
        std::string what;
    };

    void report(const std::string& fileName, std::size_t line, const std::string& what)
    {
        m_problems.push_back({ fileName, line, what });
    }

    // The first character of a UTF-8 text that GBK lacks, or none.
    std::optional<std::string> withoutGbkForm(std::string_view text)
    {
        // The whole text is tried first, so the search character by character is needed only for a
        // text that has a fault.
        try {
            m_codec.encode(text);
            return std::nullopt;
        } catch (const data::DataError&) {
        }
        for (std::size_t i = 0; i < text.size();) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so the length grows over
            // them. In "aé" (61 C3 A9) the first character has length 1 and the second length 2,
            // as A9 & C0 is 80. The text must be valid UTF-8, which checkText tests before it
            // calls this.
            std::size_t length = 1;
            while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) {
                ++length;
            }
            try {
                m_codec.encode(text.substr(i, length));
            } catch (const data::DataError&) {
                return std::string(text.substr(i, length));
            }
            i += length;
        }
        // Reached if the text fails as a whole though its characters pass one by one; the whole
        // text is then named, so the fault is not lost.
        return std::string(text);
    }

    // Reports at most one fault for a text. UTF-8 is tested first because the search for a
    // character without a GBK form steps through the text by its UTF-8 bytes.
    void checkText(const std::string& fileName, std::size_t line, const std::string& what, std::string_view text)
    {
        if (!isValidUtf8(text)) {
            report(fileName, line, what + " is not valid UTF-8");
        } else if (const auto character = withoutGbkForm(text)) {
            report(fileName, line, what + ": the character '" + *character + "' cannot be encoded in GBK");
        }
    }

    // Values, keys and duplicates of one table; remembers the integer values.
    void checkTable(const SourceTable& table)
    {
        // The name must have an entry in both kRequiredColumns and kKeyColumns: at() throws
        // std::out_of_range for a table that was added to the schema but not to these maps.
        const std::string_view name = table.definition->name;
        bool columnsPresent = true;
        for (const std::string_view column : kRequiredColumns.at(name)) {
            if (!table.column(column)) {
                report(table.fileName, table.headerLine, "the header lacks the column '" + std::string(column) + "'");
                columnsPresent = false;
            }
        }
        // The loop above has named each missing column. The rows are skipped, because the key
        // below is built from columns that must be there.
        if (!columnsPresent) {
            m_structureSound = false;
            return;
        }
        // The key columns of a table are all among its required columns, so the test above covers
        // them too. A column added to kKeyColumns must also be added to kRequiredColumns, or
        // building the key could use a column that is absent.
        const auto& keyColumns = kKeyColumns.at(name);
        std::map<std::vector<std::string>, std::size_t> keysSeen;
        for (const SourceRow& row : table.rows) {
            // Fields and header names share their positions, so the index of a field gives its
            // column.
            for (std::size_t i = 0; i < row.fields.size(); ++i) {
                const std::string& column = table.header[i];
                const std::string& field = row.fields[i];
                const bool isKey = std::ranges::find(keyColumns, column) != keyColumns.end();
                const bool isRequired
                    = std::ranges::find(kRequiredColumns.at(name), column) != kRequiredColumns.at(name).end();
                // An empty field is a fault in a key or required column and is accepted elsewhere.
                // It needs no further test, so the loop moves on either way.
                if (field.empty()) {
                    if (isKey || isRequired) {
                        report(table.fileName, row.line, "the column '" + column + "' is empty");
                        m_structureSound = false;
                    }
                    continue;
                }
                // Finds the declared type of the column by its name; the header is expected to
                // hold columns of the table's definition.
                const auto definition
                    = std::ranges::find_if(table.definition->columns, [&](const auto& c) { return c.name == column; });
                std::int32_t value = 0;
                // An integer is parsed here to prove that it can be, and the value is dropped;
                // integer() parses it again when a later check needs it. Columns of other types
                // are tested for their encoding instead.
                if (definition->type == "INTEGER" && !data::tryParseInteger(field, value)) {
                    report(table.fileName, row.line,
                           "the column '" + column + "' holds '" + field + "', not a whole number");
                    m_structureSound = false;
                } else if (definition->type != "INTEGER") {
                    checkText(table.fileName, row.line, "the column '" + column + "'", field);
                }
            }
            // The key is compared as written in the file, field by field, so the parts "1", "23"
            // and "12", "3" remain different keys.
            std::vector<std::string> key;
            for (const std::string_view column : keyColumns) {
                key.push_back(row.fields[*table.column(column)]);
            }
            const auto [first, added] = keysSeen.emplace(key, row.line);
            if (!added) {
                std::string shown;
                for (const auto& part : key) {
                    shown += (shown.empty() ? "" : " ") + part;
                }
                report(table.fileName, row.line,
                       "the key " + shown + " is given again (first on line " + std::to_string(first->second) + ")");
            }
        }
    }

    // May be called only once checkTable has found the column present and its values whole
    // numbers. That is why neither the column lookup nor the result of the parse is tested.
    static std::int32_t integer(const SourceTable& table, const SourceRow& row, std::string_view column)
    {
        std::int32_t value = 0;
        data::tryParseInteger(row.fields[*table.column(column)], value);
        return value;
    }

    // Needs the column to be present, as integer() does. The reference points into the sources, so
    // no copy is made.
    static const std::string& text(const SourceTable& table, const SourceRow& row, std::string_view column)
    {
        return row.fields[*table.column(column)];
    }

    // Must run before the other checks that look up drug codes, as it fills m_drugs.
    void checkDrugs()
    {
        const SourceTable& names = m_sources.table("C_nametokdc");
        for (const SourceRow& row : names.rows) {
            // A drug may have several rows, since needkind and drugname are part of the key. The
            // first row's line is kept, and faults of the drug as a whole are reported there.
            m_drugs.emplace(integer(names, row, "drugcode1"), row.line);
        }
        // Reports a code that no row of C_nametokdc defines, naming the column as well, because a
        // row of partoingredient holds two drug codes.
        const auto checkCode = [&](const SourceTable& table, const SourceRow& row, std::string_view column) {
            const std::int32_t code = integer(table, row, column);
            if (!m_drugs.contains(code)) {
                report(table.fileName, row.line,
                       "the drug code " + std::to_string(code) + " (" + std::string(column) + ") is not defined in "
                           + names.fileName);
            }
        };
        // The columns listed here hold drug codes. An ingredient is a drug code too, so it must be
        // defined like the drug that contains it.
        for (const auto& [tableName, columns] :
             std::vector<std::pair<std::string_view, std::vector<std::string_view>>> {
                 { "kdctoclass", { "drugcode1" } },
                 { "kdctoname", { "drugcode1" } },
                 { "parclass", { "drugcode1" } },
                 { "partoingredient", { "drugcode1", "ingredient" } },
                 { "pardrug", { "drugcode1" } } }) {
            const SourceTable& table = m_sources.table(tableName);
            for (const SourceRow& row : table.rows) {
                for (const std::string_view column : columns) {
                    checkCode(table, row, column);
                }
            }
        }
        // The same drug, or one that contains it, is caught again only
        // through the reaction class 0 of both drugs.
        const SourceTable& parclass = m_sources.table("parclass");
        // Collected in one pass over parclass, so the loop below needs just a lookup per drug.
        std::set<std::int32_t> withClassZero;
        for (const SourceRow& row : parclass.rows) {
            if (integer(parclass, row, "drugclass") == 0) {
                withClassZero.insert(integer(parclass, row, "drugcode1"));
            }
        }
        // m_drugs holds a code once, so a drug with several name rows is reported once, at its
        // first line.
        for (const auto& [code, line] : m_drugs) {
            if (!withClassZero.contains(code)) {
                report(names.fileName, line,
                       "the drug " + std::to_string(code) + " has no reaction class 0 row in " + parclass.fileName
                           + ", so a reaction to it would not be caught when it is given again");
            }
        }
    }

    // Besides checking the pairs and the route sets, this fills m_interactionPairs for the text
    // check.
    void checkInteractions()
    {
        const SourceTable& classes = m_sources.table("kdctoclass");
        std::set<std::int32_t> defined;
        for (const SourceRow& row : classes.rows) {
            // An interaction class exists by being given to a drug, so the classes in kdctoclass
            // are the defined ones.
            defined.insert(integer(classes, row, "drugclass"));
        }
        const SourceTable& pairs = m_sources.table("interactions");
        for (const SourceRow& row : pairs.rows) {
            const std::int32_t class1 = integer(pairs, row, "drugclass1");
            const std::int32_t class2 = integer(pairs, row, "drugclass2");
            const std::string& type = text(pairs, row, "interactiontype");
            // The pair is recorded before its row is judged, so a fault in the row does not lead
            // to a second report that its texts have no pair.
            m_interactionPairs.emplace(Key { class1, class2 }, row.line);
            if (type != "D" && type != "F") {
                report(pairs.fileName, row.line,
                       "the interaction type '" + type + "' is neither D (drug) nor F (food)");
            }
            // Both sides are tested, so a row can be reported twice. The side is a const char*,
            // and comparing it with a string_view compares the characters and not the pointers.
            for (const auto& [side, used] :
                 { std::pair { "drugclass1", class1 }, std::pair { "drugclass2", class2 } }) {
                // A food class is defined by its interactions alone.
                if (!(type == "F" && side == std::string_view("drugclass2")) && !defined.contains(used)) {
                    report(pairs.fileName, row.line,
                           "the interaction class " + std::to_string(used) + " (" + side
                               + ") is not defined: no drug has it in " + classes.fileName);
                }
            }
            // Drug pairs must be stored with the lower class first: 12 5 is reported with the
            // advice to store it as 5 12. Food pairs are exempt from this and from the test for
            // equal classes.
            if (type == "D" && class1 > class2) {
                report(pairs.fileName, row.line,
                       "the pair " + keyText({ class1, class2 })
                           + " is stored higher class first, so it is never found; store it as "
                           + keyText({ class2, class1 }));
            } else if (type == "D" && class1 == class2) {
                report(pairs.fileName, row.line,
                       "the class " + std::to_string(class1)
                           + " is paired with itself, but a class is never screened against itself");
            }
            // The flags are compared as text, so a number other than 0 or 1, such as 2, is refused
            // although it passed as an integer.
            for (const std::string_view column :
                 { "drug1oral", "drug1topical", "drug1systemic", "drug2oral", "drug2topical", "drug2systemic" }) {
                const std::string& flag = text(pairs, row, column);
                if (flag != "0" && flag != "1") {
                    report(pairs.fileName, row.line,
                           "the route flag " + std::string(column) + " is '" + flag
                               + "'; a route holds (1) or does not (0)");
                }
            }
        }
        const SourceTable& routes = m_sources.table("C_administrationroute");
        for (const SourceRow& row : routes.rows) {
            const std::int32_t set = integer(routes, row, "activitycode");
            // The set is a sum of distinct bits: 5 is oral and systemic (1 + 4), and 7 is all
            // three. 0 would name no route, and 8 has no meaning here.
            if (set < 1 || set > 7) {
                report(routes.fileName, row.line,
                       "the route set " + std::to_string(set)
                           + " is not defined: it is a sum of 1 oral, 2 topical and 4 systemic (1 to 7)");
            }
        }
    }

    // Fills m_reactionPairs and uses it at once for the pairs of pardrug, so parmain must be read
    // before pardrug.
    void checkReactions()
    {
        const SourceTable& classes = m_sources.table("parclass");
        std::set<std::int32_t> defined;
        std::optional<std::size_t> firstClassZero;
        for (const SourceRow& row : classes.rows) {
            const std::int32_t reactionClass = integer(classes, row, "drugclass");
            defined.insert(reactionClass);
            // Keeps the first row with class 0, so that a missing pair 0 0 is reported once and
            // not for each drug that has the class.
            if (reactionClass == 0 && !firstClassZero) {
                firstClassZero = row.line;
            }
        }
        const SourceTable& pairs = m_sources.table("parmain");
        for (const SourceRow& row : pairs.rows) {
            const std::int32_t class1 = integer(pairs, row, "drugclass1");
            const std::int32_t class2 = integer(pairs, row, "drugclass2");
            m_reactionPairs.emplace(Key { class1, class2 }, row.line);
            // Class 0 counts as defined if a drug has it in parclass, so the pair 0 0 passes here
            // like others. A pair of one undefined class with itself is reported twice.
            for (const std::int32_t used : { class1, class2 }) {
                if (!defined.contains(used)) {
                    report(pairs.fileName, row.line,
                           "the reaction class " + std::to_string(used) + " is not defined: no drug has it in "
                               + classes.fileName);
                }
            }
            for (const std::string_view column :
                 { "symptom1", "symptom2", "symptom3", "symptom4", "symptom5", "symptom6" }) {
                const std::string& flag = text(pairs, row, column);
                if (flag != "0" && flag != "1") {
                    report(pairs.fileName, row.line,
                           "the symptom flag " + std::string(column) + " is '" + flag + "', not 0 or 1");
                }
            }
        }
        // Class 0 works through the pair 0 0 of parmain, so its use in parclass requires that row.
        if (firstClassZero && !m_reactionPairs.contains(Key { 0, 0 })) {
            report(classes.fileName, *firstClassZero,
                   "the reaction class 0 is used but " + pairs.fileName
                       + " has no row 0 0, so no drug given again is caught");
        }
        const SourceTable& drugs = m_sources.table("pardrug");
        for (const SourceRow& row : drugs.rows) {
            const Key pair { integer(drugs, row, "drugclass1"), integer(drugs, row, "drugclass2") };
            // The lookup is exact in its order: if parmain has 3 5, a row of pardrug with 5 3 is
            // reported.
            if (!m_reactionPairs.contains(pair)) {
                report(drugs.fileName, row.line,
                       "the reaction pair " + keyText(pair) + " is not defined in " + pairs.fileName);
            }
        }
        // Erased last, because the two checks above still need the pair. Were it left in,
        // checkTexts would demand CN1, CN2, DIS and REF texts for it.
        m_reactionPairs.erase(Key { 0, 0 }); // the pseudo-pair has no texts of its own
    }

    // Serves both pair text files. It matches the entries with the pairs in two directions: first
    // each entry against the known types and pairs, then each pair against the types it must have.
    void checkTexts(const std::vector<PairTextEntry>& entries, std::string_view fileView,
                    const std::vector<std::string>& types, const std::map<Key, std::size_t>& pairs)
    {
        const std::string fileName(fileView);
        // The table to name is chosen by the address of the list, so the caller must pass the
        // member of m_sources itself; a copy would be taken for the reaction texts.
        const std::string pairFile = &entries == &m_sources.interactionTexts ? "interactions.tsv" : "parmain.tsv";
        std::map<Key, std::map<std::string, std::size_t>> found; // pair -> type -> line
        for (const PairTextEntry& entry : entries) {
            const Key pair { entry.class1, entry.class2 };
            const std::string where = "the " + entry.textType + " text of " + keyText(pair);
            // An entry of unknown type is left out of `found`, and its content is not examined.
            if (std::ranges::find(types, entry.textType) == types.end()) {
                report(fileName, entry.line, "the text type '" + entry.textType + "' is not one of this file's");
                continue;
            }
            // There is no `continue` here: a text without a pair is still tested for repetition
            // and content.
            if (!pairs.contains(pair)) {
                report(fileName, entry.line, where + " has no pair in " + pairFile);
            }
            const auto [first, added] = found[pair].emplace(entry.textType, entry.line);
            if (!added) {
                report(fileName, entry.line,
                       where + " is given again (first on line " + std::to_string(first->second) + ")");
            }
            // Splits the text at '\r' again, with one entry of `lines` for each part. "a\rbc"
            // gives "a" from 0 to 1, then "bc" from 2 to 4, where the missing '\r' makes the size
            // the end. With more line numbers than parts, `start` would pass the end of the text
            // and substr would throw.
            std::size_t start = 0;
            for (std::size_t n = 0; n < entry.lines.size(); ++n) {
                const std::size_t end = std::min(entry.text.find('\r', start), entry.text.size());
                const std::string_view line = std::string_view(entry.text).substr(start, end - start);
                const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
                // A blank line gets its own wording for REF, where each line is a reference of its
                // own.
                if (blank && entry.textType == "REF") {
                    report(fileName, entry.lines[n], where + ": a reference line is empty");
                } else if (blank) {
                    report(fileName, entry.lines[n], where + " is empty");
                } else {
                    checkText(fileName, entry.lines[n], where, line);
                }
                start = end + 1;
            }
        }
        // A missing text has no line in the text file, so it is reported at the pair's row in the
        // table. A reaction pair with just CN1 and CN2 gets two reports, for DIS and REF.
        for (const auto& [pair, line] : pairs) {
            for (const std::string& type : types) {
                if (!found[pair].contains(type)) {
                    report(pairFile, line, "the pair " + keyText(pair) + " has no " + type + " text in " + fileName);
                }
            }
        }
    }

    // A rule's prefixes can be read, and none is named by another rule too:
    // a drug's group would otherwise depend on the order of the rows.
    void checkGroupMembers(const std::string& fileName, std::size_t line, const std::string& rule,
                           std::map<std::string, std::pair<std::string, std::size_t>>& owners)
    {
        // The parser returns its error as a text and does not throw it; an empty one means the
        // rule could be read.
        const data::DuplicateGroupMembers parsed = data::parseDuplicateGroupMembers(rule);
        if (!parsed.error.empty()) {
            report(fileName, line, "the ATC prefix '" + rule + "' cannot be read: " + parsed.error);
            return;
        }
        for (const auto& member : parsed.members) {
            // The first rule to name a prefix becomes its owner. The same rule text given on a
            // second row is not reported here, since checkTable already reports the repeated key.
            // Prefixes clash only when equal: A01 and A01A can belong to different rules.
            const auto [owner, added] = owners.try_emplace(member.prefix, rule, line);
            if (!added && owner->second.first != rule) {
                report(fileName, line,
                       "the prefix " + member.prefix + " is named by the rule " + owner->second.first
                           + " already (line " + std::to_string(owner->second.second)
                           + "); a prefix belongs to one rule");
            }
        }
    }

    // Both tables are optional, so they are fetched as pointers that may be null. The group texts
    // are checked in either case.
    void checkDuplicateTherapy()
    {
        if (const SourceTable* atc = m_sources.findTable("drugatc")) {
            for (const SourceRow& row : atc->rows) {
                const std::int32_t code = integer(*atc, row, "drugcode1");
                if (!m_drugs.contains(code)) {
                    report(atc->fileName, row.line,
                           "the drug code " + std::to_string(code) + " (drugcode1) is not defined in C_nametokdc.tsv");
                }
                const std::string& atcCode = text(*atc, row, "atccode");
                // Tests the form of the code alone; whether a rule covers it is not asked.
                if (!data::isAtcShape(atcCode)) {
                    report(atc->fileName, row.line,
                           "the ATC code '" + atcCode
                               + "' has not the shape of an ATC level (A, A01, A01A, A01AA or A01AA01)");
                }
            }
        }
        std::map<std::string, std::size_t> rules; // prefix -> line
        std::map<std::string, std::pair<std::string, std::size_t>> owners; // member prefix -> rule, line
        const SourceTable* groups = m_sources.findTable("duplicategroup");
        if (groups != nullptr) {
            for (const SourceRow& row : groups->rows) {
                const std::string& prefix = text(*groups, row, "atcprefix");
                rules.emplace(prefix, row.line);
                // `owners` lives across the rows, so a prefix is compared with those of the
                // earlier rules.
                checkGroupMembers(groups->fileName, row.line, prefix, owners);
                const auto checkCode = [&](std::string_view column, std::string_view allowed, const char* meaning) {
                    const std::string& value = text(*groups, row, column);
                    // The size is tested first, so that value[0] stands for the whole value: for
                    // the onset "12" is refused, though both of its characters are allowed.
                    if (value.size() != 1 || allowed.find(value[0]) == std::string_view::npos) {
                        report(groups->fileName, row.line,
                               "the " + std::string(column) + " '" + value + "' is out of range: " + meaning);
                    }
                };
                checkCode("onsetcode", "12", "1 slow or 2 rapid onset");
                checkCode("severitycode", "0123", "0 none reported, 1 minor, 2 moderate or 3 severe");
                checkCode("documentationcode", "12345", "1 (reported only) to 5 (well established)");
                // Remembers whether one of the three flags is 1, because a rule with 0 0 0 has
                // valid flags and yet counts no route.
                bool anyRoute = false;
                for (const std::string_view column : { "drugoral", "drugtopical", "drugsystemic" }) {
                    const std::string& flag = text(*groups, row, column);
                    anyRoute = anyRoute || flag == "1";
                    if (flag != "0" && flag != "1") {
                        report(groups->fileName, row.line,
                               "the route flag " + std::string(column) + " is '" + flag
                                   + "'; a route counts (1) or does not (0)");
                    }
                }
                if (!anyRoute) {
                    report(groups->fileName, row.line,
                           "the rule " + prefix + " counts no route, so it never finds a duplicate");
                }
            }
        }
        const std::string fileName(kGroupTextFile);
        std::map<std::string, std::map<std::string, std::size_t>> found; // prefix -> type -> line
        for (const GroupTextEntry& entry : m_sources.groupTexts) {
            const std::string where = "the " + entry.textType + " text of " + entry.atcPrefix;
            // An entry of unknown type is left out of `found`, so it cannot stand in for a text
            // the rule lacks.
            if (std::ranges::find(kGroupTextTypes, entry.textType) == kGroupTextTypes.end()) {
                report(fileName, entry.line, "the text type '" + entry.textType + "' is not one of WHY, MAN and REF");
                continue;
            }
            // Without a duplicategroup table `rules` is empty, so each text of a known type is
            // reported here.
            if (!rules.contains(entry.atcPrefix)) {
                report(fileName, entry.line, where + " has no rule in duplicategroup.tsv");
            }
            const auto [first, added] = found[entry.atcPrefix].emplace(entry.textType, entry.line);
            if (!added) {
                report(fileName, entry.line,
                       where + " is given again (first on line " + std::to_string(first->second) + ")");
            }
            std::size_t start = 0;
            // Splits as checkTexts does, but tests for UTF-8 alone; a GBK form is not asked of
            // these texts.
            for (std::size_t n = 0; n < entry.lines.size(); ++n) {
                const std::size_t end = std::min(entry.text.find('\r', start), entry.text.size());
                const std::string_view line = std::string_view(entry.text).substr(start, end - start);
                if (line.find_first_not_of(" \t") == std::string_view::npos) {
                    report(fileName, entry.lines[n], where + " has an empty line");
                } else if (!isValidUtf8(line)) {
                    report(fileName, entry.lines[n], where + " is not valid UTF-8");
                }
                start = end + 1;
            }
        }
        // `groups` may be null, but then `rules` is empty and the loop body, which uses the
        // pointer, does not run.
        for (const auto& [prefix, line] : rules) {
            for (const std::string& type : kGroupTextTypes) {
                if (!found[prefix].contains(type)) {
                    report(groups->fileName, line, "the rule " + prefix + " has no " + type + " text in " + fileName);
                }
            }
        }
    }

    const TextSources& m_sources;
    data::GbkCodec m_codec;
    std::vector<Problem> m_problems;
    // Set to false by checkTable and not set back, so one faulty table is enough to hold back the
    // second pass.
    bool m_structureSound = true;
    std::map<std::int32_t, std::size_t> m_drugs; // code -> first line in C_nametokdc
    std::map<Key, std::size_t> m_interactionPairs; // pair -> line
    // Loses the pair 0 0 at the end of checkReactions, so the text check does not see it.
    std::map<Key, std::size_t> m_reactionPairs;
};

} // namespace

// Decodes the text one character at a time and stops at the first fault. An empty text is valid.
bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = [&](std::size_t k) {
            return static_cast<unsigned char>(text[k]);
        };
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            // A byte below 80 is a character by itself and has no further bytes to test.
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            // Left over are 80 to BF, which can only continue a character, C0 and C1, which could
            // only start an overlong form, and F5 to FF, which would lie beyond 10FFFF.
            return false;
        }
        // The text ends within a character. Testing this first keeps the loop below from reading
        // past the end.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((byte(i + k) & 0xC0) != 0x80) {
                return false;
            }
            // Each further byte adds six bits. E4 B8 AD starts with 4, becomes 138 after B8 and
            // 4E2D after AD (all hexadecimal).
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        // Refuses what the lead byte alone cannot rule out: overlong forms such as E0 9F BF, which
        // decodes to 7FF and fits in two bytes, surrogates such as ED A0 80 (D800), and F4 90 80
        // 80, which gives 110000.
        const char32_t smallest = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0x80;
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// Makes a new Checker for each call, so no problems carry over from one to the next. An empty
// result means that no fault was found, and runMkdbCommand writes the database only then.
std::vector<std::string> checkTextSources(const TextSources& sources)
{
    return Checker(sources).run();
}

} // namespace pylo::mkdb
