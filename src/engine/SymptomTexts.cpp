#include "engine/SymptomTexts.h"

#include <array>

namespace pylo::engine {

namespace {

constexpr std::array<std::int32_t, 6> kBits = { 32, 16, 8, 4, 2, 1 };

// Tests the bits from the highest down by repeated division, which for 0 ... 63
// is the same as testing each bit and finds nothing in a negative set.
template<typename AddText> std::string buildLine(std::int32_t symptoms, AddText addText)
{
    std::string line;
    if (symptoms > 63) {
        return line;
    }
    std::int32_t rest = symptoms;
    for (std::size_t i = 0; i < kBits.size(); ++i) {
        if (rest / kBits[i] == 1) {
            addText(i, line);
        }
        rest %= kBits[i];
    }
    return line;
}

} // namespace

std::string GetSymptomText(std::int32_t symptoms, std::string_view otherText)
{
    static constexpr std::array<const char*, 5> kShort = { "药疹;", "休克;", "哮喘;", "恶心;", "贫血;" };
    return buildLine(symptoms, [otherText](std::size_t i, std::string& line) {
        if (i < kShort.size()) {
            line += kShort[i];
        } else if (otherText.empty()) {
            line += "其它反应.";
        } else {
            line += "其它反应:";
            line += otherText;
        }
    });
}

std::string GetSymptomDetailText(std::int32_t symptoms)
{
    static constexpr std::array<const char*, 6> kLong
        = { "药疹；",   "休克，意识模糊；", "哮喘，呼吸短促；", "恶心，呕吐，腹泻；", "贫血，或血常规不正常；",
            "其它反应." };
    return buildLine(symptoms, [](std::size_t i, std::string& line) { line += kLong[i]; });
}

} // namespace pylo::engine
