#include "engine/GradingColours.h"

namespace pylo::engine {

int RateColourCode(std::string_view onsetText)
{
    return onsetText == "迟现" ? 1 : 2;
}

int GradeColourCode(std::string_view severityText)
{
    if (severityText == "严重") {
        return 1;
    }
    if (severityText == "中等") {
        return 2;
    }
    if (severityText == "轻微") {
        return 3;
    }
    return 4;
}

int DocColourCode(std::string_view documentationText)
{
    if (documentationText == "不确定，仅见报道") {
        return 1;
    }
    if (documentationText == "不确定，但有研究依据") {
        return 2;
    }
    if (documentationText == "基本确证，未充分证实") {
        return 3;
    }
    if (documentationText == "确证，未充分证实") {
        return 4;
    }
    return 5;
}

GradingColour RateColour(int code)
{
    return code == 1 ? GradingColour::Yellow : GradingColour::Red;
}

GradingColour GradeColour(int code)
{
    switch (code) {
    case 1:
        return GradingColour::Red;
    case 2:
        return GradingColour::Yellow;
    case 3:
        return GradingColour::Blue;
    default:
        return GradingColour::Gray;
    }
}

GradingColour DocColour(int code)
{
    switch (code) {
    case 1:
        return GradingColour::Green;
    case 2:
        return GradingColour::Blue;
    case 3:
        return GradingColour::Yellow;
    case 4:
        return GradingColour::White;
    default:
        return GradingColour::Red;
    }
}

} // namespace pylo::engine
