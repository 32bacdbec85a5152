/*
 * Packs the flag fields of reference rows into small integer sets and reads the prefixes of a
 * duplicate-therapy rule. A set is the sum of weight times flag; the first symptom weighs most,
 * while the first route weighs least. A field that cannot be read ends the call with a DataError
 * naming table and field, so no partial set is returned.
 */
#include "engine/RowReading.h"

#include "data/DataError.h"

#include <string>

namespace pylo::engine {

namespace {

// Serves the error messages only. The order must match row.routeFlags, first side at 0 to 2 and
// second at 3 to 5, or a message would name the wrong field.
constexpr const char* kRouteFlagNames[6]
    = { "drug1oral", "drug1topical", "drug1systemic", "drug2oral", "drug2topical", "drug2systemic" };
constexpr const char* kSymptomNames[6] = { "symptom1", "symptom2", "symptom3", "symptom4", "symptom5", "symptom6" };

[[noreturn]] void throwNotANumber(const char* table, const char* field, std::int32_t class1, std::int32_t class2,
                                  const data::FieldValue& value)
{
    throw data::DataError(std::string(table) + "." + field + " of the row (" + std::to_string(class1) + ", "
                          + std::to_string(class2) + "): '" + data::fieldAsText(value)
                          + "' is not a valid integer value");
}

// Sums weight x flag in 64 bits; the set is an int32 like every record field.
template<typename ReadFlag> std::int32_t symptomSet(const data::ReactionRow& row, ReadFlag readFlag)
{
    std::int64_t set = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        std::int32_t flag = 0;
        if (!readFlag(row.symptoms[i], flag)) {
            throwNotANumber("parmain", kSymptomNames[i], row.drugclass1, row.drugclass2, row.symptoms[i]);
        }
        // The weights run from 32 down to 1: flags 1, 0, 0, 0, 1, 0 give 32 + 2 = 34. Flags are
        // not limited to 0 and 1 here, which is why the sum needs the wider type.
        set += std::int64_t { 1 << (5 - i) } * flag;
    }
    return static_cast<std::int32_t>(set);
}

} // namespace

std::int32_t routeSideOf(const data::InteractionRow& row, InteractionSide side)
{
    // The second side's flags begin at index 3, but its weights start again at 1, so both sides
    // give comparable sets. Flags 1, 0, 1 on either side give 1 + 4 = 5.
    const std::size_t first = side == InteractionSide::First ? 0 : 3;
    std::int64_t set = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::int32_t flag = 0;
        if (!data::tryFieldAsInteger(row.routeFlags[first + i], flag)) {
            throwNotANumber("interactions", kRouteFlagNames[first + i], row.drugclass1, row.drugclass2,
                            row.routeFlags[first + i]);
        }
        set += std::int64_t { 1 << i } * flag;
    }
    return static_cast<std::int32_t>(set);
}

std::int32_t duplicateRoutesOf(const data::DuplicateGroupRow& row)
{
    static constexpr const char* kNames[3] = { "drugoral", "drugtopical", "drugsystemic" };
    std::int32_t set = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        std::int32_t flag = 0;
        // Stricter than the interaction flags: anything but 0 or 1 throws. The set therefore stays
        // within 0 to 7 and needs no 64-bit sum; flags 0, 1, 1 give 2 + 4 = 6.
        if (!data::tryFieldAsInteger(row.routeFlags[i], flag) || flag < 0 || flag > 1) {
            throw data::DataError(std::string("duplicategroup.") + kNames[i] + " of the rule " + row.atcprefix + ": '"
                                  + data::fieldAsText(row.routeFlags[i]) + "' is not 0 or 1");
        }
        set += flag << i;
    }
    return set;
}

std::vector<data::DuplicateGroupMember> duplicateMembersOf(const std::string& atcPrefix)
{
    data::DuplicateGroupMembers parsed = data::parseDuplicateGroupMembers(atcPrefix);
    if (!parsed.error.empty()) {
        throw data::DataError("duplicategroup.atcprefix '" + atcPrefix + "' cannot be read: " + parsed.error);
    }
    // A member of a local is not moved implicitly on return, so without std::move the list would
    // be copied.
    return std::move(parsed.members);
}

std::int32_t symptomSetFromText(const data::ReactionRow& row)
{
    // Read as text first: NULL becomes the empty text, which is not a number.
    return symptomSet(row, [](const data::FieldValue& value, std::int32_t& flag) {
        return data::tryParseInteger(data::fieldAsText(value), flag);
    });
}

std::int32_t symptomSetFromIntegers(const data::ReactionRow& row)
{
    return symptomSet(
        row, [](const data::FieldValue& value, std::int32_t& flag) { return data::tryFieldAsInteger(value, flag); });
}

} // namespace pylo::engine
