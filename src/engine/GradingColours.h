#pragma once

#include <string_view>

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

// The colour codes of the onset, severity and documentation texts: onset 1
// for "迟现", else 2; severity 1 "严重", 2 "中等", 3 "轻微", else 4;
// documentation 1 "不确定，仅见报道" … 4 "确证，未充分证实", else 5.
int RateColourCode(std::string_view onsetText);
int GradeColourCode(std::string_view severityText);
int DocColourCode(std::string_view documentationText);

// The colour of a code; any code outside the list takes the last colour of
// its rule (onset red, severity grey, documentation red).
GradingColour RateColour(int code);
GradingColour GradeColour(int code);
GradingColour DocColour(int code);

} // namespace pylo::engine
