/*
 * Builds the detail report of a duplicate panel by copying the panel's fields and adding three
 * explanatory texts. A panel without a group prefix takes the fixed same-ingredient texts, and one
 * with a prefix reads its texts from the database. Both paths end in finish, which joins the texts
 * and sets the caption.
 */
#include "engine/DuplicateDetail.h"

#include "data/ReferenceDatabase.h"

namespace pylo::engine {

namespace {

constexpr const char* kSameIngredientWhy
    = "两种药品含有相同的成分。同时使用时该成分的用量相加，容易超过每日最大剂量而引起中毒，"
      "例如对乙酰氨基酚过量可致急性肝损伤；也可能是同一药品被重复开具或重复录入。";
constexpr const char* kSameIngredientManagement
    = "核对两种药品是否确需同时使用，一般只保留其中一种。确需合用时，按该成分的合计用量核算，"
      "不得超过每日最大剂量，并提醒患者不要自行加服含有同一成分的其他药品（包括非处方复方感冒药）。";
constexpr const char* kSameIngredientReferences
    = "World Health Organization. Medication Safety in Polypharmacy. Geneva: World Health Organization; 2019 "
      "(WHO/UHC/SDS/2019.11).";

// Must run after the three texts are set, because it copies them into allContent.
void finish(DuplicateDetail& detail, CheckKind kind)
{
    detail.allContent
        = "说明：\r" + detail.why + "\r\r处理：\r" + detail.management + "\r\r文献：\r" + detail.references;
    detail.caption = kind == CheckKind::Single ? "重复用药报告 --单药审查 " : "重复用药报告 --组药审查 ";
}

} // namespace

DuplicateDetail buildDuplicateDetail(data::ReferenceDatabase& db, const DuplicatePanel& panel, CheckKind kind)
{
    DuplicateDetail detail;
    detail.drug1 = panel.sParam1;
    detail.drug2 = panel.sParam2;
    detail.kind = panel.sKind;
    detail.shared = panel.sShared;
    detail.sRate = panel.sRate;
    detail.sGrade = panel.sGrade;
    detail.sDoc = panel.sDoc;
    // buildDuplicatePanels leaves the prefix empty for same-ingredient panels, even where a group
    // lowered their severity.
    if (panel.sAtcPrefix.empty()) {
        detail.why = kSameIngredientWhy;
        detail.management = kSameIngredientManagement;
        detail.references = kSameIngredientReferences;
        finish(detail, kind);
        return detail;
    }
    detail.why = db.duplicateGroupText(panel.sAtcPrefix, "WHY").value_or("");
    detail.management = db.duplicateGroupText(panel.sAtcPrefix, "MAN").value_or("");
    detail.references = db.duplicateGroupText(panel.sAtcPrefix, "REF").value_or("");
    finish(detail, kind);
    return detail;
}

} // namespace pylo::engine
