/*
 * Fills a new reference database with made-up drugs, classes, rules and texts, drawn from one
 * seeded random stream. generateReferenceDatabase checks the sizes, opens the writer, lets a
 * Generator write table after table, then finishes the file and returns the counts. As the tables
 * share the stream, a draw added, dropped or moved changes what is drawn after it, so the order of
 * the steps is part of the output. Drug codes, class numbers and main names tie the tables
 * together.
 */
#include "ReferenceGenerator.h"

#include "data/DataError.h"
#include "data/ReferenceWriter.h"

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <utility>

namespace pylo::gendb {

namespace {

using data::integerValue;
using data::textValue;

// The generator's own uniform draw, so a seed gives the same file on any library.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : m_engine(seed)
    {
    }

    std::int32_t between(std::int32_t low, std::int32_t high) // inclusive
    {
        // low must not exceed high: between(1, 0) would make the span 0 and divide by it. For
        // between(1, 6) the span is 6, and an engine value of 17 gives 17 % 6 = 5, so 6.
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int32_t>(m_engine() % span);
    }

    // Uses up one draw whatever the probability. It works in millionths: 0.002 holds for
    // remainders 0 to 1999, 0 never holds and 1 always does.
    bool chance(double probability) { return static_cast<double>(m_engine() % 1000000) < probability * 1e6; }

    template<typename T, std::size_t N> const T& pick(const std::array<T, N>& values)
    {
        return values[static_cast<std::size_t>(between(0, static_cast<std::int32_t>(N) - 1))];
    }

private:
    std::mt19937_64 m_engine;
};

struct Syllable
{
    const char* hanzi;
    const char* pinyin;
};

// The pinyin is in capitals here because writeName stores it as given. Adding or moving entries
// changes the names a seed gives.
constexpr std::array<Syllable, 24> kSyllables = { {
    { "阿", "A" },    { "贝", "BEI" }, { "地", "DI" }, { "多", "DUO" }, { "氟", "FU" },  { "格", "GE" },
    { "环", "HUAN" }, { "吉", "JI" },  { "卡", "KA" }, { "拉", "LA" },  { "洛", "LUO" }, { "美", "MEI" },
    { "诺", "NUO" },  { "帕", "PA" },  { "奇", "QI" }, { "瑞", "RUI" }, { "沙", "SHA" }, { "替", "TI" },
    { "维", "WEI" },  { "西", "XI" },  { "依", "YI" }, { "佐", "ZUO" }, { "普", "PU" },  { "克", "KE" },
} };

constexpr std::array<Syllable, 8> kSuffixes = { {
    { "林", "LIN" },
    { "星", "XING" },
    { "平", "PING" },
    { "尔", "ER" },
    { "韦", "WEI" },
    { "酮", "TONG" },
    { "胺", "AN" },
    { "素", "SU" },
} };

// Each part must begin with a lower-case ASCII letter, since englishName capitalises the first one
// by arithmetic.
constexpr std::array<const char*, 16> kEnglishParts
    = { "al", "be", "ci", "do", "fen", "ga", "lo", "mi", "no", "pra", "ro", "sar", "tan", "vir", "xo", "zol" };
constexpr std::array<const char*, 8> kEnglishEndings = { "ine", "ol", "an", "ide", "mab", "pril", "statin", "cillin" };

// Changes ASCII letters only. The UTF-8 bytes of a Chinese character are all 0x80 or above, so
// they pass through unchanged.
std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Builds both spellings from the same draws: one to three syllables, then a suffix. A count of 1
// with 阿 and 林 gives 阿林 and ALIN. Names may come out equal for different drugs.
std::pair<std::string, std::string> chineseName(Random& random)
{
    std::string name;
    std::string pinyin;
    const std::int32_t count = random.between(1, 3);
    for (std::int32_t i = 0; i < count; ++i) {
        const auto& syllable = random.pick(kSyllables);
        name += syllable.hanzi;
        pinyin += syllable.pinyin;
    }
    const auto& suffix = random.pick(kSuffixes);
    return { name + suffix.hanzi, pinyin + suffix.pinyin };
}

std::string englishName(Random& random)
{
    std::string name;
    const std::int32_t count = random.between(1, 3);
    for (std::int32_t i = 0; i < count; ++i) {
        name += random.pick(kEnglishParts);
    }
    name += random.pick(kEnglishEndings);
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return name;
}

// Writes one database per object: run() is for a single call, since m_counts carries on from where
// it stands. The options and the writer are held by reference, so both must outlive the object.
class Generator
{
public:
    Generator(const GeneratorOptions& options, data::ReferenceWriter& writer)
        : m_options(options)
        , m_writer(writer)
        , m_random(options.seed)
    {
    }

    // writeNames has to come before writeIngredients, which reads m_mainNames.
    GeneratedCounts run()
    {
        writeNames();
        writeRoutes();
        writeClasses();
        writeInteractions();
        writeReactions();
        writeIngredients();
        // Last, so that the tables before stay as a seed gave them before.
        writeDuplicateTherapy();
        writeDoseRules();
        return m_counts;
    }

private:
    std::int32_t drugCode(std::int32_t index) const { return kFirstDrugCode + index; }
    std::int32_t randomDrug() { return drugCode(m_random.between(0, m_options.drugs - 1)); }
    // Classes count from 1, which leaves 0 for the special rows in parclass and parmain.
    std::int32_t randomClass() { return m_random.between(1, m_options.interactionClasses); }
    std::int32_t randomReactionClass() { return m_random.between(1, m_options.reactionClasses); }
    // The budget is tested before the draw, so with no faults asked for, or none left, no draw is
    // used up. The caller lowers m_faultsLeft when it writes the unreadable value.
    bool fault(double share) { return m_options.faults > 0 && m_faultsLeft > 0 && m_random.chance(share); }

    // The search name gets a leading space and capitals: Belool becomes BELOOL after a space,
    // while a Chinese name only gains the space. The count raised here is what ends the loops in
    // writeNames.
    void writeName(std::int32_t code, const char* kind, const std::string& name, const std::string& pinyin)
    {
        m_writer.insert("C_nametokdc",
                        { { "drugcode1", integerValue(code) },
                          { "needkind", textValue(kind) },
                          { "drugname", textValue(name) },
                          { "searchname", textValue(" " + upper(name)) },
                          { "drugname_p", textValue(pinyin) } });
        ++m_counts.names;
    }

    // First gives the drugs in turn a C name and an E name until the quota is reached, then
    // spreads what is left as Z and Y names over random drugs. With 20000 drugs and 60000 names,
    // the first pass writes 40000 and the second 20000.
    void writeNames()
    {
        m_mainNames.resize(static_cast<std::size_t>(m_options.drugs));
        for (std::int32_t i = 0; i < m_options.drugs && m_counts.names < m_options.names; ++i) {
            auto [name, pinyin] = chineseName(m_random);
            m_mainNames[static_cast<std::size_t>(i)] = name;
            writeName(drugCode(i), "C", name, pinyin);
            if (m_counts.names < m_options.names) {
                const std::string english = englishName(m_random);
                writeName(drugCode(i), "E", english, upper(english));
            }
        }
        while (m_counts.names < m_options.names) {
            const std::int32_t code = randomDrug();
            if (m_random.chance(0.5)) {
                auto [name, pinyin] = chineseName(m_random);
                writeName(code, "Z", name, pinyin);
            } else {
                const std::string english = englishName(m_random);
                writeName(code, "Y", english, upper(english));
            }
        }
    }

    void writeRoutes()
    {
        // The numbers are bit sets: 1 oral, 2 topical, 4 systemic, the same bits that flag() is
        // asked for. Oral and topical is 1 + 2 = 3, oral and injection is 1 + 4 = 5, and 7 has all
        // three.
        const std::pair<const char*, std::int32_t> routes[] = {
            { "未知/所有-ALL", 7 }, { "口服-PO", 1 },           { "外用-TOP", 2 },
            { "注射-INJ", 4 },      { "口服及外用-PO+TOP", 3 }, { "口服及注射-PO+INJ", 5 },
        };
        for (const auto& [name, set] : routes) {
            m_writer.insert("C_administrationroute",
                            { { "adminroutedesc", textValue(name) }, { "activitycode", integerValue(set) } });
        }
    }

    void writeClasses()
    {
        for (std::int32_t i = 0; i < m_options.drugs; ++i) {
            // The classes are drawn independently, so a drug can get the same one twice and then
            // has two equal rows.
            const std::int32_t count = m_random.between(1, m_options.maxClassesPerDrug);
            for (std::int32_t c = 0; c < count; ++c) {
                m_writer.insert(
                    "kdctoclass",
                    { { "drugcode1", integerValue(drugCode(i)) }, { "drugclass", integerValue(randomClass()) } });
            }
            if (m_random.chance(0.3)) {
                m_writer.insert("parclass",
                                { { "drugcode1", integerValue(drugCode(i)) }, { "drugclass", integerValue(0) } });
            }
            const std::int32_t reactions = m_random.between(0, 2);
            for (std::int32_t r = 0; r < reactions; ++r) {
                m_writer.insert("parclass",
                                { { "drugcode1", integerValue(drugCode(i)) },
                                  { "drugclass", integerValue(randomReactionClass()) } });
            }
        }
    }

    // Turns one bit of a route set into a column of 0 or 1: set 5 gives 1 for bit 1, 0 for bit 2
    // and 1 for bit 4. While the budget lasts, about one flag in a thousand becomes text instead.
    data::FieldValue flag(std::int32_t set, std::int32_t bit)
    {
        if (fault(0.001)) {
            --m_faultsLeft;
            return textValue("x");
        }
        return integerValue((set & bit) != 0 ? 1 : 0);
    }

    // Food classes are numbered straight after the drug classes: with 3000 of those, 3000 is
    // 药类3000 and 3001 is 食物1.
    std::string className(std::int32_t drugClass) const
    {
        return drugClass > m_options.interactionClasses
            ? "食物" + std::to_string(drugClass - m_options.interactionClasses)
            : "药类" + std::to_string(drugClass);
    }

    void writeInteractions()
    {
        // Half of the faults, rounded down, go to the route flags and writeReactions takes the
        // rest: 5 splits into 2 and 3. These are upper limits; a small database may draw fewer.
        m_faultsLeft = m_options.faults / 2;
        // keys gets a pair for each row, so that a repeat can be picked by index; distinct has
        // each pair once, in sorted order, for the texts. (3, 8) and (8, 3) are two different
        // pairs in both.
        std::vector<std::pair<std::int32_t, std::int32_t>> keys;
        std::set<std::pair<std::int32_t, std::int32_t>> distinct;
        for (std::int32_t row = 0; row < m_options.interactions; ++row) {
            std::int32_t class1 = randomClass();
            std::int32_t class2 = 0;
            std::string type = "D";
            if (m_random.chance(m_options.foodShare)) {
                type = "F";
                class2 = m_options.interactionClasses + m_random.between(1, m_options.foodClasses);
            } else if (!keys.empty() && m_random.chance(0.02)) {
                // Takes an earlier pair just as it was stored, which gives rows with duplicate
                // keys. keys is not empty here, so the upper bound is at least 0.
                std::tie(class1, class2)
                    = keys[static_cast<std::size_t>(m_random.between(0, static_cast<std::int32_t>(keys.size()) - 1))];
            } else {
                class2 = randomClass();
                // Mostly stored lower class first, as screening looks them up; a few the other way.
                if ((class1 > class2) != m_random.chance(0.03)) {
                    // For the pair 8, 3 a missed chance gives true != false, so it is swapped to
                    // 3, 8; a hit gives true != true and leaves it. For 3, 8 it is the hit that
                    // swaps.
                    std::swap(class1, class2);
                }
            }
            // Decided before the sides are drawn, so a food row turned into d gets a random second
            // side, as a drug row does.
            if (m_random.chance(0.002)) {
                type = "d"; // neither drug nor food
            }
            keys.emplace_back(class1, class2);
            distinct.emplace(class1, class2);
            // Sets of 1 to 7 have at least one route; 0 leaves all three flags of this side at 0.
            const std::int32_t side1 = m_random.chance(0.01) ? 0 : m_random.between(1, 7);
            const std::int32_t side2 = type == "F" ? 1 : m_random.between(1, 7);
            // Values in braces are evaluated from left to right, so the draws for faults and codes
            // follow the column order. Moving a column changes the output of a seed.
            m_writer.insert("interactions",
                            { { "drugclass1", integerValue(class1) },
                              { "drugclass2", integerValue(class2) },
                              { "interactiontype", textValue(type) },
                              { "drug1oral", flag(side1, 1) },
                              { "drug1topical", flag(side1, 2) },
                              { "drug1systemic", flag(side1, 4) },
                              { "drug2oral", flag(side2, 1) },
                              { "drug2topical", flag(side2, 2) },
                              { "drug2systemic", flag(side2, 4) },
                              { "onsetcode", textValue(std::to_string(m_random.between(1, 2))) },
                              { "severitycode", textValue(std::to_string(m_random.between(0, 3))) },
                              { "documentationcode", textValue(std::to_string(m_random.between(1, 5))) } });
            ++m_counts.interactions;
        }
        // The text keys keep the stored order of the pair, but CN1 names the lower class and CN2
        // the higher: the pair 8, 3 has 药类3 as CN1. A food class, being numbered above the drug
        // classes, comes out as CN2.
        for (const auto& [class1, class2] : distinct) {
            const std::string pair = std::to_string(class1) + "-" + std::to_string(class2);
            const std::pair<const char*, std::string> texts[] = {
                { "CN1", className(std::min(class1, class2)) },
                { "CN2", className(std::max(class1, class2)) },
                { "WAR", "@A@与@B@合用可能相互影响，请注意观察（" + pair + "）。" },
                { "EFF", "@A@可改变@B@的作用。" },
                { "MEC", "机理尚不完全清楚。" },
                { "MAN", "合用时监测疗效和不良反应。" },
                { "DIS", "这是生成的测试数据，第" + pair + "对。" },
                { "REF", "Generated reference " + pair + "." },
            };
            for (const auto& [type, text] : texts) {
                m_writer.insertPairText(data::PairTextTable::InteractionText, class1, class2, type, text);
                ++m_counts.interactionTexts;
            }
        }
    }

    data::FieldValue symptomFlag(std::int32_t value)
    {
        if (fault(0.01)) {
            --m_faultsLeft;
            return textValue("?");
        }
        return integerValue(value);
    }

    void writeReactions()
    {
        // Gives the odd fault to this table and replaces whatever budget writeInteractions left
        // unspent.
        m_faultsLeft = m_options.faults - m_options.faults / 2;
        std::set<std::pair<std::int32_t, std::int32_t>> distinct;
        const auto writeRow = [&](std::int32_t class1, std::int32_t class2, std::int32_t set) {
            data::ReferenceWriter::Row row
                = { { "drugclass1", integerValue(class1) }, { "drugclass2", integerValue(class2) } };
            // symptom1 takes the highest of the six bits and symptom6 the lowest: 33 is 100001 in
            // binary, so it sets just those two.
            for (int i = 0; i < 6; ++i) {
                row.emplace_back("symptom" + std::to_string(i + 1), symptomFlag((set >> (5 - i)) & 1));
            }
            m_writer.insert("parmain", row);
            ++m_counts.reactionRows;
        };
        // Counts as the first row, so the loop starts at 1, and is written even if no rows are
        // asked for. It stays out of distinct and so gets no texts or related drugs.
        writeRow(0, 0, 63);
        for (std::int32_t row = 1; row < m_options.reactionRows; ++row) {
            const std::int32_t class1 = randomReactionClass();
            const std::int32_t class2 = m_random.chance(0.2) ? class1 : randomReactionClass();
            distinct.emplace(class1, class2);
            writeRow(class1, class2, m_random.between(1, 63));
        }
        for (const auto& [class1, class2] : distinct) {
            const std::string pair = std::to_string(class1) + "-" + std::to_string(class2);
            m_writer.insertPairText(data::PairTextTable::ReactionText, class1, class2, "CN1",
                                    "反应类" + std::to_string(class1));
            m_writer.insertPairText(data::PairTextTable::ReactionText, class1, class2, "CN2",
                                    "反应类" + std::to_string(class2));
            m_writer.insertPairText(data::PairTextTable::ReactionText, class1, class2, "DIS",
                                    "@A@与@B@之间可能存在交叉反应（" + pair + "）。");
            m_writer.insertPairText(data::PairTextTable::ReactionText, class1, class2, "REF",
                                    "Generated reference " + pair + ".");
            m_counts.reactionTexts += 4;
            const std::int32_t related = m_random.between(1, 3);
            for (std::int32_t r = 0; r < related; ++r) {
                m_writer.insert("pardrug",
                                { { "drugcode1", integerValue(randomDrug()) },
                                  { "drugclass1", integerValue(class1) },
                                  { "drugclass2", integerValue(class2) } });
            }
        }
    }

    void writeIngredients()
    {
        for (std::int32_t i = 0; i < m_options.drugs; ++i) {
            m_writer.insert("kdctoname",
                            { { "drugcode1", integerValue(drugCode(i)) },
                              { "drugcode2", textValue("00") },
                              { "c_drugname", textValue(m_mainNames[static_cast<std::size_t>(i)]) } });
            if (!m_random.chance(0.05)) {
                continue;
            }
            const std::int32_t ingredients = m_random.between(2, 3);
            for (std::int32_t n = 0; n < ingredients; ++n) {
                // The ingredient can be any generated drug, so it may be the product itself or
                // come up twice.
                m_writer.insert("partoingredient",
                                { { "drugcode1", integerValue(drugCode(i)) },
                                  { "drugclass", integerValue(m_random.chance(0.1) ? 5 : 0) },
                                  { "ingredient", integerValue(randomDrug()) } });
            }
        }
    }

    // Codes of the shape A01BC23 over 14 main groups, 20 second, 5 third and
    // fourth levels and 20 substances.
    std::string randomAtcCode()
    {
        // The 13 below is the last index of these 14 letters. writeDuplicateTherapy walks the same
        // letters and number ranges; the two must change together, or some codes would have no
        // third-level rule.
        static constexpr std::string_view kMainGroups = "ABCDGHJLMNPRSV";
        const auto twoDigits = [](std::int32_t n) {
            return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
        };
        std::string code(1, kMainGroups[static_cast<std::size_t>(m_random.between(0, 13))]);
        code += twoDigits(m_random.between(1, 20));
        code += static_cast<char>('A' + m_random.between(0, 4));
        code += static_cast<char>('A' + m_random.between(0, 4));
        code += twoDigits(m_random.between(1, 20));
        return code;
    }

    void writeRule(const std::string& prefix)
    {
        // 5 is oral and systemic without topical. The other fifth of the rules draws any set with
        // at least one route, which can be 5 again.
        const std::int32_t routes = m_random.chance(0.8) ? 5 : m_random.between(1, 7);
        m_writer.insert("duplicategroup",
                        { { "atcprefix", textValue(prefix) },
                          { "groupname", textValue("药组" + prefix) },
                          { "drugoral", integerValue(routes & 1) },
                          { "drugtopical", integerValue((routes >> 1) & 1) },
                          { "drugsystemic", integerValue((routes >> 2) & 1) },
                          { "onsetcode", textValue(std::to_string(m_random.between(1, 2))) },
                          { "severitycode", textValue(std::to_string(m_random.between(0, 3))) },
                          { "documentationcode", textValue(std::to_string(m_random.between(1, 5))) } });
        for (const char* type : { "WHY", "MAN", "REF" }) {
            m_writer.insert("duplicategroup_text",
                            { { "atcprefix", textValue(prefix) },
                              { "texttype", textValue(type) },
                              { "c_text", textValue(std::string(type) + " " + prefix) } });
        }
        ++m_counts.duplicateRules;
    }

    // The id links a rule to its three texts, so the caller must make it unique; writeDoseRules
    // does so with the drug code and a suffix for each rule. The columns that depend on the kind
    // come in through `more`.
    void writeDoseRule(std::int32_t code, const std::string& id, const char* kind,
                       const data::ReferenceWriter::Row& more)
    {
        data::ReferenceWriter::Row row = { { "ruleid", textValue(id) },
                                           { "drugcode1", integerValue(code) },
                                           { "drugoral", integerValue(1) },
                                           { "drugtopical", integerValue(0) },
                                           { "drugsystemic", integerValue(1) },
                                           { "kind", textValue(kind) },
                                           { "population", textValue("人群" + id) },
                                           { "severitycode", textValue(std::to_string(m_random.between(1, 3))) },
                                           { "documentationcode", textValue(std::to_string(m_random.between(1, 5))) } };
        row.insert(row.end(), more.begin(), more.end());
        m_writer.insert("doserule", row);
        for (const char* type : { "WHY", "MAN", "REF" }) {
            m_writer.insert("doserule_text",
                            { { "ruleid", textValue(id) },
                              { "texttype", textValue(type) },
                              { "c_text", textValue(std::string(type) + " " + id) } });
        }
        ++m_counts.doseRules;
    }

    // Limits of a plausible size in mg, so that random doses of 50 ... 1000 mg
    // break some of them.
    void writeDoseRules()
    {
        for (std::int32_t i = 0; i < m_options.drugs; ++i) {
            if (!m_random.chance(m_options.doseRuleShare)) {
                continue;
            }
            const std::int32_t code = drugCode(i);
            const std::string id = std::to_string(code);
            // A multiple of 500 from 500 to 4000, so the halves are exact. A draw of 3 gives 1500
            // a day, 750 at once, and 750 a day in the renal band from 30 to 60.
            const std::int32_t dailyMax = 500 * m_random.between(1, 8);
            writeDoseRule(code, id + "-D", "dose",
                          { { "agemin", integerValue(18) },
                            { "doseunit", textValue("mg") },
                            { "singlemax", integerValue(dailyMax / 2) },
                            { "dailymax", integerValue(dailyMax) } });
            // The two renal rules come together: the first halves the daily limit, the second has
            // no lower bound and gives a restriction in place of a dose.
            if (m_random.chance(0.5)) {
                writeDoseRule(code, id + "-R30", "renal",
                              { { "crclmin", integerValue(30) },
                                { "crclmax", integerValue(60) },
                                { "doseunit", textValue("mg") },
                                { "dailymax", integerValue(dailyMax / 2) } });
                writeDoseRule(code, id + "-R0", "renal",
                              { { "crclmax", integerValue(30) }, { "restriction", textValue("禁用") } });
            }
            if (m_random.chance(0.3)) {
                writeDoseRule(code, id + "-A", "age",
                              { { "agemax", integerValue(12) }, { "restriction", textValue("避免使用") } });
            }
            if (m_random.chance(0.2)) {
                writeDoseRule(code, id + "-P", "pregnancy", { { "restriction", textValue("禁用") } });
            }
        }
    }

    void writeDuplicateTherapy()
    {
        // Returns before any draw, as between(1, 0) would have no range. The dose rules drawn next
        // then start at another point of the stream, so this option changes them too.
        if (m_options.maxAtcCodesPerDrug < 1) {
            return;
        }
        for (std::int32_t i = 0; i < m_options.drugs; ++i) {
            const std::int32_t count = m_random.between(1, m_options.maxAtcCodesPerDrug);
            for (std::int32_t c = 0; c < count; ++c) {
                m_writer.insert(
                    "drugatc",
                    { { "drugcode1", integerValue(drugCode(i)) }, { "atccode", textValue(randomAtcCode()) } });
                ++m_counts.atcCodes;
            }
        }
        // Gives 14 * 20 * 5 = 1400 third-level rules for certain, and on average 84 of 280
        // second-level and 2100 of 7000 fourth-level ones. A code such as A01BC20 falls under
        // A01B, and perhaps also under A01 and A01BC.
        static constexpr std::string_view kMainGroups = "ABCDGHJLMNPRSV";
        for (char group : kMainGroups) {
            for (std::int32_t second = 1; second <= 20; ++second) {
                std::string level2(1, group);
                level2 += static_cast<char>('0' + second / 10);
                level2 += static_cast<char>('0' + second % 10);
                if (m_random.chance(0.3)) {
                    writeRule(level2);
                }
                for (char third = 'A'; third <= 'E'; ++third) {
                    writeRule(level2 + third);
                    for (char fourth = 'A'; fourth <= 'E'; ++fourth) {
                        if (m_random.chance(0.3)) {
                            writeRule(level2 + third + fourth);
                        }
                    }
                }
            }
        }
    }

    const GeneratorOptions& m_options;
    data::ReferenceWriter& m_writer;
    Random m_random;
    GeneratedCounts m_counts;
    std::vector<std::string> m_mainNames;
    // Unreadable values that may still be written; set anew by writeInteractions and by
    // writeReactions.
    std::int32_t m_faultsLeft = 0;
};

} // namespace

GeneratedCounts generateReferenceDatabase(const GeneratorOptions& options, const std::string& path)
{
    // Checked before the writer is made, so refused sizes create no file. The lower bounds of 1
    // keep the ranges given to Random::between from being empty.
    if (options.drugs < 1 || options.interactionClasses < 1 || options.reactionClasses < 1 || options.foodClasses < 1
        || options.maxClassesPerDrug < 1 || options.names < options.drugs) {
        throw data::DataError("generator sizes: at least one drug, class, reaction class and food class, and at "
                              "least as many names as drugs");
    }
    data::ReferenceWriter writer(path);
    GeneratedCounts counts = Generator(options, writer).run();
    writer.finish();
    return counts;
}

} // namespace pylo::gendb
