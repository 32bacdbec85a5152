/*
 * Finds the grading codes and panel texts of a class pair and turns them into the strings a window
 * shows. Codes pass from a reference row through gradingOf to enums, and from there through the
 * three text functions to fixed wordings. Names and warnings come through pairText, from the held
 * panel texts where these cover the table and text type, else from the database. GradingLookups
 * remembers the last pair's codes and the texts asked for, misses included, so it does not notice
 * reference data that changes while it lives.
 */
#include "engine/GradingTexts.h"

#include "data/PanelTexts.h"
#include "data/ReferenceDatabase.h"
#include "engine/ScreeningData.h"

namespace pylo::engine {

namespace {

constexpr const char* kNone = "无";

// The marker must not be empty: find would match it at every position and the loop would not end.
void replaceEach(std::string& text, std::string_view marker, std::string_view name)
{
    // Scanning on after each inserted name keeps a name that itself holds the
    // marker from being replaced again, and ends even then.
    std::size_t from = 0;
    while ((from = text.find(marker, from)) != std::string::npos) {
        text.replace(from, marker.size(), name);
        from += name.size();
    }
}

} // namespace

GradingLookups::GradingLookups(ScreeningData& data)
    : m_data(data)
{
}

bool GradingLookups::PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level)
{
    return m_data.PassesDocLevel(class1, class2, level);
}

Grading GradingLookups::getGrading(std::int32_t class1, std::int32_t class2)
{
    const auto& row = gradesOf(class1, class2);
    return row ? gradingOf(*row) : Grading {};
}

Grading gradingOf(const InteractionGrades& codes)
{
    Grading grading;
    if (codes.onsetcode == "1") {
        grading.onset = Onset::Delayed;
    } else if (codes.onsetcode == "2") {
        grading.onset = Onset::Rapid;
    }
    // The severity codes run against the enum's own numbers: code "3" is Major (1) and code "0" is
    // NotReported (4). A cast of the number would therefore give the wrong severity.
    static constexpr std::pair<const char*, Severity> kSeverities[] = {
        { "0", Severity::NotReported },
        { "1", Severity::Minor },
        { "2", Severity::Moderate },
        { "3", Severity::Major },
    };
    for (const auto& [code, severity] : kSeverities) {
        if (codes.severitycode == code) {
            grading.severity = severity;
        }
    }
    // Here code and enum number agree, but the whole text is compared, so a code such as "01"
    // matches nothing and leaves None.
    static constexpr std::pair<const char*, Documentation> kDocumentations[] = {
        { "1", Documentation::ReportedOnly }, { "2", Documentation::ResearchBased },   { "3", Documentation::Probable },
        { "4", Documentation::Established },  { "5", Documentation::WellEstablished },
    };
    for (const auto& [code, documentation] : kDocumentations) {
        if (codes.documentationcode == code) {
            grading.documentation = documentation;
        }
    }
    return grading;
}

std::string GradingLookups::GetOnsetText(std::int32_t class1, std::int32_t class2)
{
    return onsetText(getGrading(class1, class2).onset);
}

std::string GradingLookups::GetSeverityText(std::int32_t class1, std::int32_t class2)
{
    return severityText(getGrading(class1, class2).severity);
}

std::string GradingLookups::GetDocText(std::int32_t class1, std::int32_t class2)
{
    return documentationText(getGrading(class1, class2).documentation);
}

std::string GradingLookups::GetWarningText(std::int32_t class1, std::int32_t class2)
{
    // A text that is present but empty still counts as found and gives the four blanks alone; only
    // a missing one gives kNone.
    auto text = pairText(data::PairTextTable::InteractionText, class1, class2, "WAR");
    return text ? "    " + *text : std::string(kNone);
}

void GradingLookups::GetInteractionClassNames(std::int32_t class1, std::int32_t class2, std::string& firstName,
                                              std::string& secondName)
{
    readClassNames(data::PairTextTable::InteractionText, class1, class2, firstName, secondName);
}

void GradingLookups::GetReactionClassNames(std::int32_t class1, std::int32_t class2, std::string& firstName,
                                           std::string& secondName)
{
    readClassNames(data::PairTextTable::ReactionText, class1, class2, firstName, secondName);
}

void GradingLookups::readClassNames(data::PairTextTable table, std::int32_t class1, std::int32_t class2,
                                    std::string& firstName, std::string& secondName)
{
    // The key keeps its order; only the text types change places.
    const bool ascending = class1 < class2;
    // For classes 7 and 3, ascending is false, so the row of (7, 3) gives its "CN2" text to
    // firstName and its "CN1" text to secondName. Equal classes go the same way. The two reads are
    // independent, so one name can be set while the other keeps the caller's value.
    if (auto text = pairText(table, class1, class2, ascending ? "CN1" : "CN2")) {
        firstName = *text;
    }
    if (auto text = pairText(table, class1, class2, ascending ? "CN2" : "CN1")) {
        secondName = *text;
    }
}

// The outer optional tells whether a pair has been asked for, the inner one whether that pair has
// a row, so a pair without a row is remembered too. The result refers into m_lastGrades and is
// overwritten when another pair is asked for; getGrading converts it at once.
const std::optional<InteractionGrades>& GradingLookups::gradesOf(std::int32_t class1, std::int32_t class2)
{
    // A panel asks for onset, severity and documentation of one pair in a row.
    if (!m_lastGrades || m_lastGrades->first != std::pair { class1, class2 }) {
        m_lastGrades.emplace(std::pair { class1, class2 }, m_data.firstInteractionGrades(class1, class2));
    }
    return m_lastGrades->second;
}

std::optional<std::string> GradingLookups::pairText(data::PairTextTable table, std::int32_t class1, std::int32_t class2,
                                                    const std::string& textType)
{
    // The key is the text type, a letter for the table and the raw bytes of both classes. The
    // classes have a fixed size and are appended with their length, so zero bytes are kept and the
    // pairs (1, 23) and (12, 3) cannot run together.
    std::string key = textType;
    key += table == data::PairTextTable::InteractionText ? 'I' : 'R';
    key.append(reinterpret_cast<const char*>(&class1), sizeof class1);
    key.append(reinterpret_cast<const char*>(&class2), sizeof class2);
    auto found = m_texts.find(key);
    if (found == m_texts.end()) {
        std::optional<std::string> text;
        const data::PanelTexts* held = m_data.panelTexts();
        // Where the held texts cover this table and type, a miss among them is final and the
        // database is not asked.
        if (held != nullptr && data::PanelTexts::holds(table, textType)) {
            if (auto stored = held->stored(table, class1, class2, textType)) {
                text = m_data.database().decodeStored(*stored);
            }
        } else {
            text = m_data.database().readPairText(table, class1, class2, textType);
        }
        found = m_texts.emplace(std::move(key), std::move(text)).first;
    }
    return found->second;
}

std::string GradingLookups::GetRelatedDrugNames(std::int32_t class1, std::int32_t class2)
{
    // The qualifier is needed: inside the class the member's name hides the free function. Nothing
    // is kept here, so each call reads the names again.
    return engine::GetRelatedDrugNames(m_data.database(), class1, class2);
}

std::string GetRelatedDrugNames(data::ReferenceDatabase& db, std::int32_t class1, std::int32_t class2)
{
    std::string list;
    for (const std::string& name : db.relatedDrugNames(class1, class2)) {
        if (name.empty()) {
            continue;
        }
        if (!list.empty()) {
            list += ',';
        }
        list += name;
    }
    return list;
}

// These wordings differ from those of documentationText, for example at level 2, so the two
// functions cannot stand in for each other.
std::string GetDocLevelName(std::int32_t level)
{
    switch (level) {
    case 1:
        return "不确定，仅见报道";
    case 2:
        return "不确定，但有研究报告";
    case 3:
        return "基本确定，未充分证实";
    case 4:
        return "确定，未充分证实";
    case 5:
        return "确定，已充分证实";
    default:
        return {};
    }
}

std::string SubstituteNames(std::string text, std::string_view nameA, std::string_view nameB)
{
    // The order matters when a name holds a marker: an "@B@" inside nameA is replaced by the
    // second pass, while an "@A@" inside nameB stays as it is.
    replaceEach(text, "@A@", nameA);
    replaceEach(text, "@B@", nameB);
    return text;
}

std::string onsetText(Onset onset)
{
    switch (onset) {
    case Onset::Delayed:
        return "迟现";
    case Onset::Rapid:
        return "速现";
    default:
        return kNone;
    }
}

std::string severityText(Severity severity)
{
    switch (severity) {
    case Severity::NotReported:
        return "无报道";
    case Severity::Minor:
        return "轻微";
    case Severity::Moderate:
        return "中等";
    case Severity::Major:
        return "严重";
    default:
        return kNone;
    }
}

std::string documentationText(Documentation documentation)
{
    switch (documentation) {
    case Documentation::WellEstablished:
        return "确证，已充分证实";
    case Documentation::Established:
        return "确证，未充分证实";
    case Documentation::Probable:
        return "基本确证，未充分证实";
    case Documentation::ResearchBased:
        return "不确定，但有研究依据";
    case Documentation::ReportedOnly:
        return "不确定，仅见报道";
    default:
        return kNone;
    }
}

} // namespace pylo::engine
