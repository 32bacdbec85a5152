/*
 * Holds the small rules that the group and single screenings share: exchange sorts, removal of
 * repeated codes, and the packing of route and symptom flags into bit masks. The sorts and
 * uniqueCodes work in place. A flag that cannot be read as a number stops the screening with a
 * DataError naming the row and the flag.
 */
#include "StepByStepRules.h"

#include "data/DataError.h"
#include "data/FieldValue.h"

#include <string>
#include <utility>

namespace pylo::reference {

namespace {

[[noreturn]] void notAnInteger(const std::string& field, const data::InteractionRow& row, std::size_t flag)
{
    throw data::DataError("interactions." + field + " of the row (" + std::to_string(row.drugclass1) + ", "
                          + std::to_string(row.drugclass2) + "): '" + data::fieldAsText(row.routeFlags[flag])
                          + "' is not a valid integer value");
}

[[noreturn]] void notAnInteger(const data::ReactionRow& row, std::size_t flag)
{
    throw data::DataError("parmain.symptom" + std::to_string(flag + 1) + " of the row ("
                          + std::to_string(row.drugclass1) + ", " + std::to_string(row.drugclass2) + "): '"
                          + data::fieldAsText(row.symptoms[flag]) + "' is not a valid integer value");
}

// flag selects the value, while field only labels it in the error message, so callers must keep
// the two in step.
std::int32_t routeFlag(const data::InteractionRow& row, std::size_t flag, const char* field)
{
    std::int32_t value = 0;
    if (!data::tryFieldAsInteger(row.routeFlags[flag], value)) {
        notAnInteger(field, row, flag);
    }
    return value;
}

// Read is the conversion to use for each flag. Flags are read from the first to the last, and the
// first one that fails is reported.
template<typename Read> std::int32_t symptomSum(const data::ReactionRow& row, Read read)
{
    std::int32_t s[6] = {};
    for (std::size_t i = 0; i < 6; ++i) {
        if (!read(row.symptoms[i], s[i])) {
            notAnInteger(row, i);
        }
    }
    // Flags 1, 0, 1, 0, 0, 1 give 32 + 8 + 1 = 41. The sum is 64-bit because the flags are not
    // limited to 0 and 1, and a large one could overflow 32 bits before the final cast.
    const std::int64_t set = 32LL * s[0] + 16LL * s[1] + 8LL * s[2] + 4LL * s[3] + 2LL * s[4] + s[5];
    return static_cast<std::int32_t>(set);
}

} // namespace

// For 3, 1, 2 the first pass gives 1, 3, 2 and the second 1, 2, 3. Lists of zero or one element
// skip the loop.
void sortCodes(std::vector<std::int32_t>& codes)
{
    for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
        for (std::size_t j = i + 1; j < codes.size(); ++j) {
            if (codes[j] < codes[i]) {
                std::swap(codes[i], codes[j]);
            }
        }
    }
}

// Does not need sorted input: 5, 7, 5 becomes 5, 7. count never exceeds i, so a write cannot
// overwrite a value that is still to be read.
void uniqueCodes(std::vector<std::int32_t>& codes)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        bool seen = false;
        for (std::size_t k = 0; k < count; ++k) {
            seen = seen || codes[k] == codes[i];
        }
        if (!seen) {
            codes[count++] = codes[i];
        }
    }
    codes.resize(count);
}

// Not a stable sort. The (code, class) pairs (1, 2), (2, 2), (3, 1) become (3, 1), (2, 2), (1, 2),
// which reverses codes 1 and 2. Group members and findings inherit this order, so a stable sort
// would change the results.
void sortPairsByClass(std::vector<CodeClassPair>& pairs)
{
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
        for (std::size_t j = i + 1; j < pairs.size(); ++j) {
            if (pairs[i].drugClass > pairs[j].drugClass) {
                std::swap(pairs[i], pairs[j]);
            }
        }
    }
}

std::int32_t firstSide(const data::InteractionRow& row)
{
    // Read in field order, so that the first flag that is not a number is the one reported.
    const std::int64_t oral = routeFlag(row, 0, "drug1oral");
    const std::int64_t topical = routeFlag(row, 1, "drug1topical");
    const std::int64_t systemic = routeFlag(row, 2, "drug1systemic");
    // Oral and systemic set without topical gives 1 + 0 + 4 = 5.
    return static_cast<std::int32_t>(oral + 2 * topical + 4 * systemic);
}

std::int32_t secondSide(const data::InteractionRow& row)
{
    const std::int64_t oral = routeFlag(row, 3, "drug2oral");
    const std::int64_t topical = routeFlag(row, 4, "drug2topical");
    const std::int64_t systemic = routeFlag(row, 5, "drug2systemic");
    return static_cast<std::int32_t>(oral + 2 * topical + 4 * systemic);
}

std::int32_t symptomsReadAsText(const data::ReactionRow& row)
{
    // NULL read as text is the empty text, which is not a number.
    return symptomSum(row, [](const data::FieldValue& value, std::int32_t& flag) {
        return data::tryParseInteger(data::fieldAsText(value), flag);
    });
}

std::int32_t symptomsReadAsIntegers(const data::ReactionRow& row)
{
    return symptomSum(
        row, [](const data::FieldValue& value, std::int32_t& flag) { return data::tryFieldAsInteger(value, flag); });
}

} // namespace pylo::reference
