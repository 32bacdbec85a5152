/*
 * Reads unit names into a family and a factor, and converts amounts by these two alone. The text
 * of a unit is for display and takes no part in the arithmetic. Numbers for messages are written
 * separately, rounded to three decimals.
 */
#include "engine/DoseUnits.h"

#include "data/AsciiCase.h"

#include <cmath>
#include <cstdio>

namespace pylo::engine {

std::optional<DoseUnit> parseDoseUnit(std::string_view text)
{
    DoseUnit unit;
    constexpr std::string_view kPerKg = "/kg";
    // The text must be longer than the suffix, so "/kg" alone is not cut to nothing and fails the
    // lookup.
    if (text.size() > kPerKg.size()
        && data::equalsIgnoringLetterCase(text.substr(text.size() - kPerKg.size()), kPerKg)) {
        unit.perKg = true;
        text.remove_suffix(kPerKg.size());
    }
    struct Known
    {
        std::string_view name;
        DoseUnit::Family family;
        double factor;
        std::string_view shown;
    };
    static constexpr Known kKnown[] = {
        { "mg", DoseUnit::Family::Mass, 1.0, "mg" },     { "g", DoseUnit::Family::Mass, 1000.0, "g" },
        { "µg", DoseUnit::Family::Mass, 0.001, "µg" },   { "μg", DoseUnit::Family::Mass, 0.001, "µg" },
        { "ug", DoseUnit::Family::Mass, 0.001, "µg" },   { "mcg", DoseUnit::Family::Mass, 0.001, "µg" },
        { "IU", DoseUnit::Family::Activity, 1.0, "IU" }, { "U", DoseUnit::Family::Activity, 1.0, "IU" },
    };
    for (const Known& known : kKnown) {
        if (data::equalsIgnoringLetterCase(text, known.name)) {
            unit.family = known.family;
            unit.factor = known.factor;
            unit.text = std::string(known.shown) + (unit.perKg ? "/kg" : "");
            return unit;
        }
    }
    return std::nullopt;
}

std::optional<double> convertDose(double amount, const DoseUnit& from, const DoseUnit& to)
{
    if (from.family != to.family) {
        return std::nullopt;
    }
    // From 0.5 g to mg this is 0.5 × 1000 / 1 = 500.
    return amount * from.factor / to.factor;
}

std::string formatAmount(double amount)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", std::round(amount * 1000.0) / 1000.0);
    std::string text = buffer;
    // The format always writes a point, which stops this loop before the whole part: "100.000"
    // becomes "100." and then "100".
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    // An amount of -0.0001 is printed as "-0.000", which the cuts above leave as "-0".
    return text == "-0" ? "0" : text;
}

} // namespace pylo::engine
