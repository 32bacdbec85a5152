/*
 * Turns a reviewed CDS call into the cards shown to the prescriber. cardsOf first adds notices for
 * what was not reviewed, then the findings, each built by the function for its kind of panel,
 * which fetches the report texts from the database and hands summary, indicator and detail to
 * card(). Details are Markdown, so outside text is escaped on its way in; summaries are plain
 * text, put on one line and cut to length.
 */
#include "CdsCards.h"

#include "engine/DetailTexts.h"
#include "engine/DuplicateDetail.h"

#include <set>
#include <vector>

namespace pylo::serve {

namespace {

using json = nlohmann::ordered_json;

// A card leaves out what it has nothing for: no element is empty.
json card(const std::string& summary, const std::string& indicator, const std::string& detail)
{
    // The JSON type keeps the order of insertion, so the members appear as they are added here.
    json made = { { "summary", shortSummary(summary) }, { "indicator", indicator } };
    if (!detail.empty()) {
        made["detail"] = detail;
    }
    made["source"] = { { "label", kCardSource } };
    return made;
}

// A report text: trimmed, escaped, its "\r" line breaks kept as Markdown line breaks.
std::string reportParagraph(const std::string& text)
{
    // Escaping leaves "\r" alone, so the line breaks are still there for the loop below, and the
    // breaks it adds are not escaped.
    std::string escaped = markdownText(engine::trimReportText(text));
    std::string paragraph;
    for (char c : escaped) {
        if (c == '\r') {
            paragraph += "  \n";
        } else {
            paragraph += c;
        }
    }
    return paragraph;
}

// A section whose text is empty after trimming adds no title either. The blank line before the
// title is left out when the detail is still empty.
void addSection(std::string& detail, const char* title, const std::string& text)
{
    const std::string paragraph = reportParagraph(text);
    if (!paragraph.empty()) {
        detail += std::string(detail.empty() ? "" : "\n\n") + "**" + title + "**\n\n" + paragraph;
    }
}

// The report is built as for a group check, the kind of review a CDS call runs. Its first three
// sections become result, mechanism and management.
json interactionCard(const engine::InteractionPanel& panel, engine::InteractionPartner partner,
                     data::ReferenceDatabase& db)
{
    const engine::InteractionDetail report = engine::buildInteractionDetail(
        db, engine::interactionDetailInputOf(panel, engine::CheckKind::Group, partner));

    std::string detail = "严重程度：" + markdownText(panel.sGrade) + "  \n起效：" + markdownText(panel.sRate)
        + "  \n文献等级：" + markdownText(panel.sDoc);
    addSection(detail, "结果", report.sections[0]);
    addSection(detail, "机制", report.sections[1]);
    addSection(detail, "处理", report.sections[2]);
    return card(panel.sParam1 + " 和 " + panel.sParam2 + "：" + panel.sGrade + " (" + panel.sRate + ")",
                indicatorOf(panel.grading.severity), detail);
}

json reactionCard(const engine::ReactionPanel& panel, data::ReferenceDatabase& db)
{
    const engine::ReactionDetail report
        = engine::buildReactionDetail(db, engine::reactionDetailInputOf(panel, engine::CheckKind::Group));

    std::string detail = "过敏史药品：" + markdownText(panel.sParDrugName);
    addSection(detail, "症状", panel.sSymptom);
    addSection(detail, "相关药品", report.related);
    // An adverse reaction the patient has had before is never a mere note.
    return card(panel.sDrugName + "：过敏史 " + panel.sParDrugName + " (" + engine::trimReportText(panel.sSymptom)
                    + ")",
                "warning", detail);
}

json duplicateCard(const engine::DuplicatePanel& panel, data::ReferenceDatabase& db)
{
    const engine::DuplicateDetail report = engine::buildDuplicateDetail(db, panel);
    std::string detail = markdownText(panel.sContent) + "  \n严重程度：" + markdownText(panel.sGrade) + "  \n文献等级："
        + markdownText(panel.sDoc);
    addSection(detail, "说明", report.why);
    addSection(detail, "处理", report.management);
    return card(panel.sParam1 + " 和 " + panel.sParam2 + "：重复用药（" + panel.sContent + "）",
                indicatorOf(panel.grading.severity), detail);
}

// The whole sentence is escaped at once, because both the label and the problem can hold text from
// the call, such as a code system with characters that Markdown would read as markup.
json unmatchedCard(const CdsDrug& drug, const char* what)
{
    return card(std::string("未审查的") + what + "：" + drug.label, "info",
                markdownText(std::string("“") + drug.label + "”未能对应到药品编码（" + drug.problem
                             + "），未参与审查，请人工核对。"));
}

json leftOutCard(const CdsLeftOut& left)
{
    return card("未使用的" + left.what + "：" + left.label + "（" + left.reason + "）", "info",
                markdownText("“" + left.label + "”（" + left.reason + "）未参与审查。"));
}

} // namespace

// Severities other than Major and Moderate all become "info".
std::string indicatorOf(engine::Severity severity)
{
    switch (severity) {
    case engine::Severity::Major:
        return "critical";
    case engine::Severity::Moderate:
        return "warning";
    default:
        return "info";
    }
}

// A run of breaks is only remembered, and becomes a blank when an ordinary character follows. So
// "a\r\n\nb" gives "a b", while breaks at the start or the end vanish.
std::string oneLine(std::string_view text)
{
    // Control characters and the Unicode line and paragraph separators (U+0085, U+2028, U+2029)
    // become one blank each run.
    std::string line;
    bool broken = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (c < 0x20 || c == 0x7F) {
            breakLength = 1;
        } else if (text.substr(i, 2) == "\xC2\x85") {
            breakLength = 2;
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            breakLength = 3;
        }
        if (breakLength > 0) {
            broken = true;
            // The loop's own ++i steps over the last byte of the break.
            i += breakLength - 1;
            continue;
        }
        // No second blank is added where the text already has one beside the break: "a \nb" stays
        // "a b".
        if (broken && !line.empty() && line.back() != ' ' && text[i] != ' ') {
            line += ' ';
        }
        broken = false;
        line += text[i];
    }
    return line;
}

std::string shortSummary(const std::string& summary)
{
    const std::string text = oneLine(summary);
    // Characters are counted, not bytes: each starts with a byte that is not a continuation byte.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    // With a limit of 140, a text of 139 characters is kept whole. One of 140 is cut before its
    // 139th character, which leaves 138 and the ellipsis, 139 in all. Cutting at a recorded start
    // never splits a UTF-8 character.
    if (starts.size() < kSummaryLimit) {
        return text;
    }
    return text.substr(0, starts[kSummaryLimit - 2]) + "…";
}

// The marks are ASCII, and no byte of a longer UTF-8 character is ASCII, so going byte by byte
// cannot break a character. "a*b" becomes "a\*b".
std::string markdownText(std::string_view text)
{
    static const std::string kMarks = "\\`*_{}[]<>()#+-!|~";
    std::string escaped;
    for (char c : text) {
        if (kMarks.find(c) != std::string::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// The cards and origins grow in step: every push of a finding's card is followed by from() with
// its panel name, so origins[i] stays the origin of cards[i]. A new kind of card must keep to
// this.
json cardsOf(const CdsReview& call, const engine::Review& review, data::ReferenceDatabase& db,
             std::vector<std::string>* origins)
{
    json cards = json::array();
    for (const auto& drug : call.orders) {
        if (!drug.drugCode) {
            cards.push_back(unmatchedCard(drug, "药品"));
        }
    }
    for (const auto& drug : call.alongside) {
        if (!drug.drugCode) {
            cards.push_back(unmatchedCard(drug, "药品"));
        }
    }
    for (const auto& allergy : call.allergies) {
        if (!allergy.substance.drugCode) {
            cards.push_back(unmatchedCard(allergy.substance, "过敏史"));
        }
    }
    for (const auto& left : call.leftOut) {
        cards.push_back(leftOutCard(left));
    }

    // Up to here there are notices only, so each gets an empty origin; assign also drops whatever
    // the caller's vector held.
    if (origins) {
        origins->assign(cards.size(), std::string());
    }
    const auto from = [&](const std::string& panel) {
        if (origins) {
            origins->push_back(panel);
        }
    };
    // Panels tell their drugs by name, so orders are looked up by the name that groupRequestOf
    // gave to the review. Unmatched orders took no part and are left out.
    std::set<std::string> shown;
    for (const auto& drug : call.orders) {
        if (drug.drugCode) {
            shown.insert(drug.name);
        }
    }
    // A finding between two drugs that are both only alongside concerns no shown order and gets no
    // card.
    const auto involvesOrder = [&](const std::string& first, const std::string& second) {
        return shown.contains(first) || shown.contains(second);
    };
    for (const auto& panel : engine::onScreenOrder(review.drugDrugPanels)) {
        if (involvesOrder(panel.sParam1, panel.sParam2)) {
            cards.push_back(interactionCard(panel, engine::InteractionPartner::Drug, db));
            from(panel.name);
        }
    }
    for (const auto& panel : engine::onScreenOrder(review.drugFoodPanels)) {
        if (involvesOrder(panel.sParam1, {})) {
            cards.push_back(interactionCard(panel, engine::InteractionPartner::Food, db));
            from(panel.name);
        }
    }
    // Reactions keep the order of the review; the other kinds are put in screen order first.
    for (const auto& panel : review.reactionPanels) {
        if (involvesOrder(panel.sDrugName, {})) {
            cards.push_back(reactionCard(panel, db));
            from(panel.name);
        }
    }
    // A draft that duplicates a current medication is shown too.
    for (const auto& panel : engine::onScreenOrder(review.duplicatePanels)) {
        if (involvesOrder(panel.sParam1, panel.sParam2)) {
            cards.push_back(duplicateCard(panel, db));
            from(panel.name);
        }
    }
    return cards;
}

} // namespace pylo::serve
