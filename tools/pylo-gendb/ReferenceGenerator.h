#pragma once

#include <cstdint>
#include <string>

namespace pylo::gendb {

// Sizes of a generated reference database.
struct GeneratorOptions
{
    std::uint64_t seed = 1;
    std::int32_t drugs = 20000;
    std::int32_t names = 60000;
    std::int32_t interactionClasses = 3000;
    std::int32_t maxClassesPerDrug = 5;
    std::int32_t interactions = 300000;
    double foodShare = 0.05;
    std::int32_t foodClasses = 100;
    std::int32_t reactionClasses = 500;
    std::int32_t reactionRows = 20000;
    // ATC codes of a drug, at most (0: no duplicate-therapy data). Every
    // third-level prefix has a rule, and a share of the second- and
    // fourth-level ones, so that many drugs of a prescription meet in groups.
    std::int32_t maxAtcCodesPerDrug = 2;
    // The share of drugs with dose rules (0: none): an adult dose, and for
    // some of them renal bands, a child's age restriction and pregnancy.
    double doseRuleShare = 0.5;
    // Values that cannot be read (route and symptom flags that are not numbers),
    // for tests that the screening reports them alike.
    std::int32_t faults = 0;
};

// Counts of what was written.
struct GeneratedCounts
{
    std::int64_t names = 0;
    std::int64_t interactions = 0;
    std::int64_t interactionTexts = 0;
    std::int64_t reactionRows = 0;
    std::int64_t reactionTexts = 0;
    std::int64_t atcCodes = 0;
    std::int64_t duplicateRules = 0;
    std::int64_t doseRules = 0;
};

// The first drug code; codes run on from it.
inline constexpr std::int32_t kFirstDrugCode = 100001;

// Writes a new reference database at `path` (which must not exist): random
// but reproducible from the seed, in the documented format, with duplicate
// keys, keys in both orders, food rows, texts for every pair, combination
// products and related drugs. Throws DataError.
GeneratedCounts generateReferenceDatabase(const GeneratorOptions& options, const std::string& path);

} // namespace pylo::gendb
