/*
 * Assembles the report texts for one drug interaction or one adverse reaction from pair rows in
 * the reference database. A result panel is first turned into an input record by
 * interactionDetailInputOf or reactionDetailInputOf, and that record then goes to the matching
 * build function. There the pair's texts are looked up, the two party names are substituted into
 * them, and the sections are joined into one string with a caption. No state is kept between
 * calls.
 */
#include "engine/DetailTexts.h"

#include "data/ReferenceDatabase.h"
#include "engine/GradingTexts.h"
#include "engine/SymptomTexts.h"

namespace pylo::engine {

namespace {

// Parentheses matter here: with braces, 8 and ' ' would be taken as a list of two characters
// instead of a count and a fill.
const std::string kIndent(8, ' ');
constexpr const char* kClassPrefix = "--属于 ";

} // namespace

InteractionDetail buildInteractionDetail(data::ReferenceDatabase& db, const InteractionDetailInput& input)
{
    const auto table = data::PairTextTable::InteractionText;
    // CN1 is matched to the party with the smaller code, CN2 to the other. With iParam1 = 7 and
    // iParam2 = 3 the first drug therefore takes its class text from CN2, and nameA below is the
    // partner's name. The lookup itself gets the codes in panel order.
    const bool ascending = input.iParam1 < input.iParam2;
    const std::string classText1
        = db.readPairText(table, input.iParam1, input.iParam2, ascending ? "CN1" : "CN2").value_or(std::string());
    const std::string classText2
        = db.readPairText(table, input.iParam1, input.iParam2, ascending ? "CN2" : "CN1").value_or(std::string());
    const bool food = input.partner == InteractionPartner::Food;
    // A food partner is named by its class text, not by sParam2. This binds a reference without
    // copying, so classText2 must stay alive as long as the names are used.
    const std::string& partner = food ? classText2 : input.sParam2;
    const std::string& nameA = ascending ? input.sParam1 : partner;
    const std::string& nameB = ascending ? partner : input.sParam1;
    const bool group = input.iCheckKind != CheckKind::Single;

    InteractionDetail detail;
    static constexpr std::array<const char*, 5> kTypes { "EFF", "MEC", "MAN", "DIS", "REF" };
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        // The index in kTypes is the index in sections, so the order of the codes must match the
        // headings joined into allContent. A missing row leaves its section empty, without the
        // indent.
        if (auto text = db.readPairText(table, input.iParam1, input.iParam2, kTypes[i])) {
            detail.sections[i] = kIndent + SubstituteNames(*text, nameA, nameB);
        }
    }
    detail.drug1Title = input.sParam1;
    detail.drug1Class = kClassPrefix + classText1;
    detail.drug2Title = partner;
    // For food the class text already serves as the title, so the class line is set to empty text,
    // which differs from leaving it unset.
    if (food) {
        detail.drug2Class = std::string();
    } else if (group) {
        detail.drug2Class = kClassPrefix + classText2;
    }
    detail.rate = input.sRate;
    detail.grade = input.sGrade;
    detail.doc = input.sDoc;
    detail.grading = input.grading;
    // Must follow the loop, since it copies the finished sections. The headings stay even where a
    // section is empty.
    detail.allContent = "结果：\r" + detail.sections[0] + "\r\r机理：\r" + detail.sections[1] + "\r\r处理：\r"
        + detail.sections[2] + "\r\r讨论：\r" + detail.sections[3] + "\r\r文献：\r" + detail.sections[4];
    detail.caption = std::string(food ? "药物与食物相互作用报告" : "药物与药物相互作用报告")
        + (group ? " --组药审查 " : " --单药审查 ");
    return detail;
}

ReactionDetail buildReactionDetail(data::ReferenceDatabase& db, const ReactionDetailInput& input)
{
    const auto table = data::PairTextTable::ReactionText;
    // Unlike the interaction report, the names come straight from CN1 and CN2, whichever code is
    // larger.
    const std::string nameA = db.readPairText(table, input.iParam1, input.iParam2, "CN1").value_or(std::string());
    const std::string nameB = db.readPairText(table, input.iParam1, input.iParam2, "CN2").value_or(std::string());
    const bool group = input.kind != CheckKind::Single;

    ReactionDetail detail;
    const std::string related = GetRelatedDrugNames(db, input.iParam1, input.iParam2);
    if (!related.empty()) {
        detail.related = kIndent + related;
    }
    if (auto text = db.readPairText(table, input.iParam1, input.iParam2, "DIS")) {
        detail.discussion = kIndent + SubstituteNames(*text, nameA, nameB);
    }
    if (auto text = db.readPairText(table, input.iParam1, input.iParam2, "REF")) {
        detail.literature = kIndent + SubstituteNames(*text, nameA, nameB);
    }
    detail.rcDrug = input.sDrugName;
    // Assigned before the group branch, which appends the other-reaction text to it.
    detail.symptoms = GetSymptomDetailText(input.iParam3);
    if (group) {
        detail.parDrug = input.sParDrugName;
        detail.symptoms += input.sParam3;
    }
    detail.allContent = "其它结构相关药物：\r" + detail.related + "\r\r讨论：\r" + detail.discussion + "\r\r文献：\r"
        + detail.literature;
    detail.caption = group ? "药物不良反应报道 --组药审查 " : "药物不良反应报道 --单药审查 ";
    return detail;
}

std::string trimReportText(std::string_view text)
{
    const auto blank = [](char c) {
        // The cast keeps bytes of 128 and above, as in UTF-8 Chinese text, from turning negative
        // where char is signed and being trimmed as blanks.
        return static_cast<unsigned char>(c) <= 32;
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin])) {
        ++begin;
    }
    // Stopping at begin makes a text of blanks come out empty. For " \rab " begin ends at 2 and
    // end at 4, giving "ab".
    while (end > begin && blank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

InteractionDetailInput interactionDetailInputOf(const InteractionPanel& panel, CheckKind kind,
                                                InteractionPartner partner)
{
    InteractionDetailInput input;
    input.partner = partner;
    input.iCheckKind = kind;
    input.iParam1 = panel.iParam1;
    input.iParam2 = panel.iParam2;
    input.sParam1 = panel.sParam1;
    input.sParam2 = panel.sParam2;
    input.sRate = panel.sRate;
    input.sGrade = panel.sGrade;
    input.sDoc = panel.sDoc;
    input.grading = panel.grading;
    return input;
}

ReactionDetailInput reactionDetailInputOf(const ReactionPanel& panel, CheckKind kind)
{
    ReactionDetailInput input;
    input.kind = kind;
    input.iParam1 = panel.iParam1;
    input.iParam2 = panel.iParam2;
    input.iParam3 = panel.iParam3;
    input.sDrugName = panel.sDrugName;
    if (kind == CheckKind::Group) {
        input.sParDrugName = panel.sParDrugName;
        input.sParam3 = panel.sParam3;
    }
    return input;
}

} // namespace pylo::engine
