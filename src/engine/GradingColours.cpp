/*
 * Turns each grading code into its display colour by a fixed choice for each enum, with no state
 * and no failing input.
 */
#include "engine/GradingColours.h"

namespace pylo::engine {

GradingColour gradingColourOf(Onset onset)
{
    return onset == Onset::Delayed ? GradingColour::Yellow : GradingColour::Red;
}

GradingColour gradingColourOf(Severity severity)
{
    switch (severity) {
    case Severity::Major:
        return GradingColour::Red;
    case Severity::Moderate:
        return GradingColour::Yellow;
    case Severity::Minor:
        return GradingColour::Blue;
    default:
        return GradingColour::Gray;
    }
}

GradingColour gradingColourOf(Documentation documentation)
{
    switch (documentation) {
    case Documentation::ReportedOnly:
        return GradingColour::Green;
    case Documentation::ResearchBased:
        return GradingColour::Blue;
    case Documentation::Probable:
        return GradingColour::Yellow;
    case Documentation::Established:
        return GradingColour::White;
    // WellEstablished and None both arrive here, so red alone does not tell the strongest evidence
    // from a missing code.
    default:
        return GradingColour::Red;
    }
}

} // namespace pylo::engine
