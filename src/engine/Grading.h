#pragma once

namespace pylo::engine {

// The grading of an interaction, as read from its reference row; None where
// the row or its code is missing. Numbered as the panels' colour codes.
enum class Onset
{
    None = 0,
    Delayed = 1, // "迟现"
    Rapid = 2, // "速现"
};

enum class Severity
{
    None = 0,
    Major = 1, // "严重"
    Moderate = 2, // "中等"
    Minor = 3, // "轻微"
    NotReported = 4, // "无报道"
};

enum class Documentation
{
    None = 0,
    ReportedOnly = 1, // "不确定，仅见报道"
    ResearchBased = 2, // "不确定，但有研究依据"
    Probable = 3, // "基本确证，未充分证实"
    Established = 4, // "确证，未充分证实"
    WellEstablished = 5, // "确证，已充分证实"
};

// The three codes beside the texts a panel shows.
struct Grading
{
    Onset onset = Onset::None;
    Severity severity = Severity::None;
    Documentation documentation = Documentation::None;
    bool operator==(const Grading&) const = default;
};

} // namespace pylo::engine
