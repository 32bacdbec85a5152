#pragma once

#include "data/FieldValue.h"

#include <array>
#include <cstdint>
#include <string>

namespace pylo::data {

// One row of `interactions` as stored; the route flags stay raw so that each
// reader applies its own reading rule and names the field when it fails.
struct InteractionRow
{
    std::int32_t drugclass1 = 0;
    std::int32_t drugclass2 = 0;
    std::string interactiontype;
    // drug1oral, drug1topical, drug1systemic, drug2oral, drug2topical, drug2systemic
    std::array<FieldValue, 6> routeFlags;
    std::string onsetcode;
    std::string severitycode;
    std::string documentationcode;
};

// One row of `parmain`; symptom1 ... symptom6 stay raw for the same reason.
struct ReactionRow
{
    std::int32_t drugclass1 = 0;
    std::int32_t drugclass2 = 0;
    std::array<FieldValue, 6> symptoms;
};

// One row of `partoingredient` for a drug code.
struct IngredientRow
{
    std::int32_t drugclass = 0;
    std::int32_t ingredient = 0;
};

// One row of `duplicategroup`: a duplicate-therapy rule for an ATC prefix.
// The route flags (drugoral, drugtopical, drugsystemic) stay raw, as above.
struct DuplicateGroupRow
{
    std::string atcprefix;
    std::string groupname;
    std::array<FieldValue, 3> routeFlags;
    std::string onsetcode;
    std::string severitycode;
    std::string documentationcode;
};

enum class PairTextTable
{
    InteractionText, // interaction_text
    ReactionText // partext
};

} // namespace pylo::data
