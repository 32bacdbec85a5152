#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pylo::engine {

// The unit of a dose or of a rule's limit. Mass units convert into each other
// (through milligrams), units of activity only into units of activity.
struct DoseUnit
{
    enum class Family
    {
        Mass, // µg, mg, g
        Activity // IU (U)
    };
    Family family = Family::Mass;
    double factor = 1.0; // milligrams, or units, in one of this unit
    bool perKg = false; // a limit per kilogram of body weight ("mg/kg")
    std::string text; // as shown: "mg", "µg", "mg/kg", "IU"

    bool operator==(const DoseUnit&) const = default;
};

// Reads "mg", "g", "µg" (also "μg", "ug", "mcg"), "IU" (also "U"), each
// optionally followed by "/kg"; letter case is ignored. Nullopt for any other.
std::optional<DoseUnit> parseDoseUnit(std::string_view text);

// The amount in `from` expressed in `to`; nullopt when the families differ.
// The per-kilogram flags are left to the caller.
std::optional<double> convertDose(double amount, const DoseUnit& from, const DoseUnit& to);

// A number as the panels show it: at most three decimals, no trailing zeros.
std::string formatAmount(double amount);

} // namespace pylo::engine
