#pragma once

#include "engine/Grading.h"

namespace pylo::engine {

// The colour a grading text is shown in, from mild to severe: green, blue,
// yellow, white, red; grey for a severity that names none.
enum class GradingColour
{
    Green,
    Blue,
    Yellow,
    White,
    Red,
    Gray
};

// The colour of each grading code: a delayed onset yellow, any other red;
// severity major red, moderate yellow, minor blue, any other grey;
// documentation from reports only (green) up to established (white), any
// other red. A value outside its list takes that last colour.
GradingColour gradingColourOf(Onset onset);
GradingColour gradingColourOf(Severity severity);
GradingColour gradingColourOf(Documentation documentation);

} // namespace pylo::engine
