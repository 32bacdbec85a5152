#pragma once

#include "TempDirectory.h"
#include "data/ReferenceDatabase.h"
#include "data/ReferenceWriter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pylo::test {

// One interactions row; route sides as sets (oral 1, topical 2, systemic 4).
struct InteractionRowValues
{
    std::int32_t class1 = 0;
    std::int32_t class2 = 0;
    std::string type = "D";
    std::int32_t side1 = 7;
    std::int32_t side2 = 7;
    std::string onset = "2";
    std::string severity = "2";
    std::string documentation = "5";
};

// Builds a small reference database for one test, row by row in the order
// the test gives, then opens it read-only.
class FixtureDatabase
{
public:
    FixtureDatabase();

    FixtureDatabase& name(std::int32_t code, const std::string& kind, const std::string& drugname);
    FixtureDatabase& drugClass(std::int32_t code, std::int32_t drugClass);
    FixtureDatabase& interaction(const InteractionRowValues& values);
    FixtureDatabase& interactionText(std::int32_t class1, std::int32_t class2, const std::string& type,
                                     const std::string& text);
    FixtureDatabase& storedInteractionText(std::int32_t class1, std::int32_t class2, const std::string& type,
                                           const std::string& storedBytes);
    // All eight texts of a pair: CN1/CN2 the class names, the others "<TYPE> of @A@ and @B@".
    FixtureDatabase& interactionTexts(std::int32_t class1, std::int32_t class2, const std::string& cn1,
                                      const std::string& cn2);
    FixtureDatabase& reactionClass(std::int32_t code, std::int32_t reactionClass);
    FixtureDatabase& reaction(std::int32_t class1, std::int32_t class2, std::int32_t symptomSet);
    FixtureDatabase& reactionRaw(std::int32_t class1, std::int32_t class2, const data::ReferenceWriter::Row& symptoms);
    // A parmain row whose symptom flag `flag` (1 ... 6) holds `text`, which is
    // not a number, and whose other flags hold `others`: a review that reaches
    // it fails on the reference data.
    FixtureDatabase& reactionWithUnreadableFlag(std::int32_t class1, std::int32_t class2, int flag,
                                                const std::string& text, std::int32_t others = 0);
    FixtureDatabase& reactionText(std::int32_t class1, std::int32_t class2, const std::string& type,
                                  const std::string& text);
    FixtureDatabase& ingredient(std::int32_t code, std::int32_t drugClass, std::int32_t ingredient);
    FixtureDatabase& relatedDrug(std::int32_t code, std::int32_t class1, std::int32_t class2);
    FixtureDatabase& mainName(std::int32_t code, const std::string& drugcode2, const std::string& name);
    FixtureDatabase& row(const std::string& table, const data::ReferenceWriter::Row& row);

    // Finishes the file (once) and opens it; every call opens a new connection.
    std::unique_ptr<data::ReferenceDatabase> open();
    const std::string& path() const { return m_path; }

private:
    TempDirectory m_directory;
    std::string m_path;
    std::unique_ptr<data::ReferenceWriter> m_writer;
};

} // namespace pylo::test
