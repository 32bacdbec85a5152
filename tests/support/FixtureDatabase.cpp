/*
 * Turns short calls from a test into rows of a reference database file. Most calls build a column
 * list and pass it to row(), while pair texts go to the writer's own text methods. Each returns
 * the fixture, so calls can be chained. All rows must be added before the first open(), which
 * finishes the file and drops the writer that they need.
 */
#include "FixtureDatabase.h"

namespace pylo::test {

namespace {

using data::integerValue;
using data::textValue;

} // namespace

// Members are initialised in the order they are declared, so the directory exists before the path
// is taken from it, and the path before the writer uses it.
FixtureDatabase::FixtureDatabase()
    : m_path(m_directory.file("pylo.sqlite"))
    , m_writer(std::make_unique<data::ReferenceWriter>(m_path))
{
}

FixtureDatabase& FixtureDatabase::row(const std::string& table, const data::ReferenceWriter::Row& values)
{
    m_writer->insert(table, values);
    return *this;
}

FixtureDatabase& FixtureDatabase::name(std::int32_t code, const std::string& kind, const std::string& drugname)
{
    // The search name is the drug name with one space in front: "Aspirin" is stored as " Aspirin".
    return row("C_nametokdc",
               { { "drugcode1", integerValue(code) },
                 { "needkind", textValue(kind) },
                 { "drugname", textValue(drugname) },
                 { "searchname", textValue(" " + drugname) } });
}

FixtureDatabase& FixtureDatabase::drugClass(std::int32_t code, std::int32_t drugClass)
{
    return row("kdctoclass", { { "drugcode1", integerValue(code) }, { "drugclass", integerValue(drugClass) } });
}

FixtureDatabase& FixtureDatabase::interaction(const InteractionRowValues& values)
{
    // Spreads a route set over 0/1 columns. Side 5 (1 + 4) gives oral 1, topical 0, systemic 1.
    const auto bit = [](std::int32_t set, std::int32_t value) {
        return integerValue((set & value) ? 1 : 0);
    };
    return row("interactions",
               { { "drugclass1", integerValue(values.class1) },
                 { "drugclass2", integerValue(values.class2) },
                 { "interactiontype", textValue(values.type) },
                 { "drug1oral", bit(values.side1, 1) },
                 { "drug1topical", bit(values.side1, 2) },
                 { "drug1systemic", bit(values.side1, 4) },
                 { "drug2oral", bit(values.side2, 1) },
                 { "drug2topical", bit(values.side2, 2) },
                 { "drug2systemic", bit(values.side2, 4) },
                 { "onsetcode", textValue(values.onset) },
                 { "severitycode", textValue(values.severity) },
                 { "documentationcode", textValue(values.documentation) } });
}

FixtureDatabase& FixtureDatabase::interactionText(std::int32_t class1, std::int32_t class2, const std::string& type,
                                                  const std::string& text)
{
    m_writer->insertPairText(data::PairTextTable::InteractionText, class1, class2, type, text);
    return *this;
}

// Differs from interactionText() in the writer method it calls: the argument is handed over as
// stored bytes, not as text.
FixtureDatabase& FixtureDatabase::storedInteractionText(std::int32_t class1, std::int32_t class2,
                                                        const std::string& type, const std::string& storedBytes)
{
    m_writer->insertStoredPairText(data::PairTextTable::InteractionText, class1, class2, type, storedBytes);
    return *this;
}

FixtureDatabase& FixtureDatabase::interactionTexts(std::int32_t class1, std::int32_t class2, const std::string& cn1,
                                                   const std::string& cn2)
{
    interactionText(class1, class2, "CN1", cn1);
    interactionText(class1, class2, "CN2", cn2);
    // The @A@ and @B@ marks are written literally, and the type in front tells the texts apart:
    // "WAR of @A@ and @B@".
    for (const char* type : { "WAR", "EFF", "MEC", "MAN", "DIS", "REF" }) {
        interactionText(class1, class2, type, std::string(type) + " of @A@ and @B@");
    }
    return *this;
}

// Uses the same column names as drugClass() but another table, so a drug that needs both kinds of
// class needs both calls.
FixtureDatabase& FixtureDatabase::reactionClass(std::int32_t code, std::int32_t reactionClass)
{
    return row("parclass", { { "drugcode1", integerValue(code) }, { "drugclass", integerValue(reactionClass) } });
}

FixtureDatabase& FixtureDatabase::reaction(std::int32_t class1, std::int32_t class2, std::int32_t symptomSet)
{
    data::ReferenceWriter::Row symptoms;
    for (int i = 0; i < 6; ++i) {
        // The highest of the six bits is symptom1 and the lowest symptom6. The set 34 (binary
        // 100010) therefore turns on symptom1 and symptom5; bits above the sixth are ignored.
        symptoms.emplace_back("symptom" + std::to_string(i + 1), integerValue((symptomSet >> (5 - i)) & 1));
    }
    return reactionRaw(class1, class2, symptoms);
}

FixtureDatabase& FixtureDatabase::reactionRaw(std::int32_t class1, std::int32_t class2,
                                              const data::ReferenceWriter::Row& symptoms)
{
    // Only the class pair is supplied here. The symptom columns are appended just as the caller
    // gives them, which lets a test store values that reaction() cannot produce.
    data::ReferenceWriter::Row values
        = { { "drugclass1", integerValue(class1) }, { "drugclass2", integerValue(class2) } };
    values.insert(values.end(), symptoms.begin(), symptoms.end());
    return row("parmain", values);
}

FixtureDatabase& FixtureDatabase::reactionWithUnreadableFlag(std::int32_t class1, std::int32_t class2, int flag,
                                                             const std::string& text, std::int32_t others)
{
    data::ReferenceWriter::Row symptoms;
    for (int i = 1; i <= 6; ++i) {
        // Flags count from 1, like the column names. With flag 3 and others 0, symptom3 holds the
        // text and the other five hold 0; a flag outside 1 to 6 would leave the text out
        // altogether.
        symptoms.emplace_back("symptom" + std::to_string(i), i == flag ? textValue(text) : integerValue(others));
    }
    return reactionRaw(class1, class2, symptoms);
}

// The counterpart of interactionText() for reaction pairs; only the target table differs.
FixtureDatabase& FixtureDatabase::reactionText(std::int32_t class1, std::int32_t class2, const std::string& type,
                                               const std::string& text)
{
    m_writer->insertPairText(data::PairTextTable::ReactionText, class1, class2, type, text);
    return *this;
}

FixtureDatabase& FixtureDatabase::ingredient(std::int32_t code, std::int32_t drugClass, std::int32_t ingredient)
{
    return row("partoingredient",
               { { "drugcode1", integerValue(code) },
                 { "drugclass", integerValue(drugClass) },
                 { "ingredient", integerValue(ingredient) } });
}

FixtureDatabase& FixtureDatabase::relatedDrug(std::int32_t code, std::int32_t class1, std::int32_t class2)
{
    return row("pardrug",
               { { "drugcode1", integerValue(code) },
                 { "drugclass1", integerValue(class1) },
                 { "drugclass2", integerValue(class2) } });
}

FixtureDatabase& FixtureDatabase::mainName(std::int32_t code, const std::string& drugcode2, const std::string& name)
{
    return row("kdctoname",
               { { "drugcode1", integerValue(code) },
                 { "drugcode2", textValue(drugcode2) },
                 { "c_drugname", textValue(name) } });
}

std::unique_ptr<data::ReferenceDatabase> FixtureDatabase::open()
{
    // The writer doubles as the mark that the file is still being built. The first call finishes
    // and releases it before a reader opens the file; later calls find it null and go straight to
    // opening.
    if (m_writer) {
        m_writer->finish();
        m_writer.reset();
    }
    return std::make_unique<data::ReferenceDatabase>(m_path);
}

} // namespace pylo::test
