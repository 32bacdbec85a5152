/*
 * Builds the summary report as a list of bands whose texts and rules are placed in millimetres.
 * The SummaryReport constructor does the work: page header and footer, title, then four sections,
 * each a header band followed by its row bands when its count is above 0. Counts and rows arrive
 * separately, so a header prints the count it was given whatever number of rows follows. The two
 * derived classes only choose the layout, and summaryReportOf picks between them by the review's
 * check kind, with rows collected in memory instead of read from staging tables.
 */
#include "reports/SummaryReports.h"

#include "engine/ResultCaptions.h"
#include "reports/ReportBuilder.h"

namespace pylo::reports {

namespace {

// Where the rules of the page end, measured from the band's left edge.
constexpr double kRuledRight = 1.1 + 179.9;

// fromStdString reads the bytes as UTF-8, so the row and engine texts must come in that encoding.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Where the texts of a rows band stand, in millimetres; the two reports
// differ slightly.
struct InteractionRowPlacement
{
    // The Left values count from the band's left edge, the Top values from its top. Rate and grade
    // have no top of their own, because interactionRow puts both at 6.6. The designated
    // initialisers below must name the fields in this order.
    double height = 0;
    double drugTop = 0;
    double rateCaptionLeft = 0;
    double rateLeft = 0;
    double gradeCaptionLeft = 0;
    double gradeLeft = 0;
    double docCaptionLeft = 0;
    double docLeft = 0;
    double docTop = 0;
    double contentTop = 0;
};

// Builds the block of one finding: the drug line in bold, one line with three captioned values,
// and the content under it. Positions common to both reports are written here as numbers; those
// that may differ come in through `at`.
ReportBand interactionRow(const QString& name, const data::InteractionPrintRow& row, const InteractionRowPlacement& at)
{
    ReportBand band;
    band.name = name;
    band.height = at.height;
    band.texts.push_back(label(12.7, at.drugTop, q(row.sdrug), songFont(10, true)));
    band.texts.push_back(label(at.rateCaptionLeft, 6.6, QStringLiteral("反应快慢：")));
    band.texts.push_back(label(at.rateLeft, 6.6, q(row.srate)));
    band.texts.push_back(label(at.gradeCaptionLeft, 6.6, QStringLiteral("严重程度：")));
    band.texts.push_back(label(at.gradeLeft, 6.6, q(row.sgrade)));
    band.texts.push_back(label(at.docCaptionLeft, at.docTop, QStringLiteral("确证水平：")));
    band.texts.push_back(label(at.docLeft, at.docTop, q(row.sdoc)));
    // The content runs from 19.1 to 177.1 (19.1 + 158.0), short of the rules' right end at 181.0.
    band.texts.push_back(growingText(19.1, at.contentTop, 158.0, q(row.scontent)));
    return band;
}

// A section header; an empty section's header also says, under its title,
// that nothing was found (`nothingFound`), in place of rows.
ReportBand sectionHeader(const QString& name, double height, const ReportText& title, double countTop, int count,
                         bool heavyLine, const QString& nothingFound)
{
    ReportBand band;
    band.name = name;
    band.height = height;
    // The notice starts where the header would have ended, and the band grows by 6.0 to hold it:
    // qr1, 8.7 high, has its notice at 8.7 and becomes 14.7 high. The decision rests on the count
    // alone, so a count above 0 without rows gives neither notice nor rows.
    if (count <= 0 && !nothingFound.isEmpty()) {
        band.texts.push_back(label(19.1, height, nothingFound));
        band.height += 6.0;
    }
    if (heavyLine) {
        // The pen of 5 units is 5 * 0.2 = 1.0 mm thick and centred on -0.5, so the stroke fills
        // the last millimetre above the band and stays clear of the header's texts.
        band.lines.push_back({ 1.1, -0.5, 179.9, 5 });
    }
    band.texts.push_back(title);
    band.texts.push_back(label(132.8, countTop, QStringLiteral("条数:")));
    band.texts.push_back(label(141.8, countTop, QString::number(count)));
    // Set for an empty section too, where the band that follows, if there is one, is the next
    // section's header and not a row.
    band.keepWithNext = true;
    return band;
}

} // namespace

// Fills m_report completely, so qrpMain() can be used as soon as the object exists. Bands print in
// the order they are appended here. Each section flag depends only on its count: with ddCount 0
// and two drug-drug rows passed in, the rows are left out and the header carries the nothing-found
// text.
SummaryReport::SummaryReport(Kind kind, int ddCount, int dfCount, int parCount, const QString& levelName,
                             const data::PrintRows& rows, const QString& printDate, const QString& reviewedDrug,
                             int dupCount)
    : m_sub1(ddCount > 0)
    , m_sub2(dfCount > 0)
    , m_sub3(parCount > 0)
    , m_sub4(dupCount > 0)
{
    const bool group = kind == Kind::Group;
    m_report.documentTitle = kReportDocumentTitle;
    m_report.fileName = group ? QStringLiteral("组药审查报告摘要") : QStringLiteral("单药审查报告摘要");
    m_report.printDate = printDate;

    ReportBand& header = m_report.pageHeader;
    header.name = QStringLiteral("pageHeader");
    header.height = 6.9;
    header.texts.push_back(label(2.1, 0.3, QStringLiteral("倡导合理用药"), songFont(10)));
    // The rule runs under the texts, not through them.
    header.lines.push_back({ 1.1, 5.2, 179.9, 1 });
    // A single review names its drug, as the result window does.
    QString kindText = group ? QStringLiteral("组药审查") : QStringLiteral("单药审查");
    // Without a name the heading stays as it is, with no colon left hanging at its end.
    if (!group && !reviewedDrug.isEmpty()) {
        kindText += QStringLiteral("：") + reviewedDrug;
    }
    header.texts.push_back(label(75.1, 0.3, kindText, songFont(10)));

    // The thirteen values go by position and must keep the order pageFooter expects. Group and
    // single differ only in the first, seventh, ninth, eleventh and thirteenth.
    m_report.pageFooter = group
        ? pageFooter({ 18.5, 1.3, 0.5, 179.9, 1.9, 16.7, 13.2, 163.8, 13.8, 168.8, 13.2, 178.1, 13.2 })
        : pageFooter({ 18.0, 1.3, 0.5, 179.9, 1.9, 16.7, 12.2, 163.8, 12.7, 168.8, 12.2, 178.1, 12.2 });

    ReportBand title;
    title.name = QStringLiteral("title");
    title.height = 20.9;
    title.texts.push_back(label(42.3, 1.6, QStringLiteral("[PYLO]药物相互作用和不良反应报告摘要"), songFont(15, true)));
    ReportText qrlTitle2
        = label(62.7, 9.0, QStringLiteral("(文献确定水平:") + levelName + QStringLiteral(")"), songFont(11));
    // The level name varies in length, so the line is centred in a fixed box from 62.7 to 124.9
    // (62.7 + 62.2) instead of starting at a fixed left edge.
    qrlTitle2.width = 62.2;
    qrlTitle2.alignment = Qt::AlignHCenter;
    title.texts.push_back(qrlTitle2);
    title.lines.push_back({ 2.1, 16.7, 178.9, 4 });
    m_report.bands.push_back(title);

    // Called for each section whatever its count; sectionHeader drops the text when the count is
    // above 0.
    const auto nothingFound = [&levelName](engine::ResultTab tab) {
        return q(engine::nothingFoundText(tab, levelName.toStdString()));
    };
    // Only the family is replaced, so the qr1 title keeps the other attributes of the 10-point
    // font. The other three section titles use songFont(11).
    ReportFont arial = songFont(10);
    arial.family = QStringLiteral("Arial");
    // The one section without a heavy line: the title band directly above already closes with a
    // rule of its own, at 16.7 of its 20.9 mm.
    ReportBand qr1 = sectionHeader(QStringLiteral("qr1"), 8.7,
                                   label(11.4, 1.3, QStringLiteral("【药物与药物相互作用警告信息】"), arial), 1.1,
                                   ddCount, false, nothingFound(engine::ResultTab::DrugDrug));
    m_report.bands.push_back(qr1);
    // Used by the drug-drug, drug-food and duplicate rows alike; in the single report their
    // content starts 0.3 mm higher.
    const double contentTop = group ? 12.2 : 11.9;
    // Drug-drug rows; the duplicate rows are placed the same way.
    const InteractionRowPlacement drugDrugRow { .height = 18.5,
                                                .drugTop = 1.3,
                                                .rateCaptionLeft = 18.8,
                                                .rateLeft = 36.5,
                                                .gradeCaptionLeft = 66.4,
                                                .gradeLeft = 84.7,
                                                .docCaptionLeft = 116.7,
                                                .docLeft = 134.4,
                                                .docTop = 6.6,
                                                .contentTop = contentTop };
    if (m_sub1) {
        for (const auto& row : rows.drugDrug) {
            m_report.bands.push_back(interactionRow(QStringLiteral("sub1"), row, drugDrugRow));
        }
    }

    m_report.bands.push_back(sectionHeader(
        QStringLiteral("qr2"), 13.2, label(10.8, 4.5, QStringLiteral("【食物与药物相互作用警告信息】"), songFont(11)),
        4.8, dfCount, true, nothingFound(engine::ResultTab::DrugFood)));
    if (m_sub2) {
        // The group row is 0.5 mm lower in height than the single one, and its documentation level
        // stands at 6.1, half a millimetre above the rate and grade texts, which interactionRow
        // keeps at 6.6. In the single layout all three stand at 6.6.
        const InteractionRowPlacement at = group ? InteractionRowPlacement { .height = 18.0,
                                                                             .drugTop = 0.8,
                                                                             .rateCaptionLeft = 19.3,
                                                                             .rateLeft = 36.5,
                                                                             .gradeCaptionLeft = 65.9,
                                                                             .gradeLeft = 83.6,
                                                                             .docCaptionLeft = 115.6,
                                                                             .docLeft = 133.3,
                                                                             .docTop = 6.1,
                                                                             .contentTop = contentTop }
                                                 : InteractionRowPlacement { .height = 18.5,
                                                                             .drugTop = 0.8,
                                                                             .rateCaptionLeft = 17.2,
                                                                             .rateLeft = 35.5,
                                                                             .gradeCaptionLeft = 65.9,
                                                                             .gradeLeft = 83.6,
                                                                             .docCaptionLeft = 115.6,
                                                                             .docLeft = 133.3,
                                                                             .docTop = 6.6,
                                                                             .contentTop = contentTop };
        for (const auto& row : rows.drugFood) {
            m_report.bands.push_back(interactionRow(QStringLiteral("sub2"), row, at));
        }
    }

    m_report.bands.push_back(sectionHeader(QStringLiteral("qr3"), 10.3,
                                           label(11.9, 4.5, QStringLiteral("【药物不良反应警告信息】"), songFont(11)),
                                           4.8, parCount, true, nothingFound(engine::ResultTab::Reaction)));
    if (m_sub3) {
        for (const auto& row : rows.reactions) {
            ReportBand band;
            band.name = QStringLiteral("sub3");
            band.height = 13.0;
            band.texts.push_back(label(13.8, 1.3, q(row.sdrug), songFont(10, true)));
            // A symptom in the patient's own words can be long: it wraps
            // within the ruled width and pushes the row down.
            if (group) {
                // The group row also names the drug that caused the earlier reaction, which leaves
                // the symptom 181.0 - 122.0 = 59.0 mm to wrap in.
                band.texts.push_back(label(17.7, 7.1, QStringLiteral("曾有不良反应药物：")));
                band.texts.push_back(label(48.7, 7.1, q(row.spardrug)));
                band.texts.push_back(label(111.7, 7.1, QStringLiteral("症状：")));
                band.texts.push_back(growingText(122.0, 7.1, kRuledRight - 122.0, q(row.ssymptom)));
            } else {
                // With no earlier drug to show, the symptom begins at 27.8 and has 181.0 - 27.8 =
                // 153.2 mm.
                band.texts.push_back(label(17.5, 7.1, QStringLiteral("症状：")));
                band.texts.push_back(growingText(27.8, 7.1, kRuledRight - 27.8, q(row.ssymptom)));
            }
            m_report.bands.push_back(band);
        }
    }

    // Duplicate therapy: a row reads as a drug-drug one, its kind and what
    // is shared in place of the warning.
    m_report.bands.push_back(sectionHeader(QStringLiteral("qr4"), 10.3,
                                           label(11.9, 4.5, QStringLiteral("【重复用药警告信息】"), songFont(11)), 4.8,
                                           dupCount, true, nothingFound(engine::ResultTab::Duplicate)));
    if (m_sub4) {
        for (const auto& row : rows.duplicates) {
            // Shares drugDrugRow with the first section, so a change to that placement moves these
            // rows as well.
            m_report.bands.push_back(interactionRow(QStringLiteral("sub4"), row, drugDrugRow));
        }
    }
}

// The empty argument before dupCount is the reviewed drug, which the base constructor uses only
// for a single review.
TfrmQrSmryMx::TfrmQrSmryMx(int ddCount, int dfCount, int parCount, const QString& levelName,
                           const data::PrintRows& rows, const QString& printDate, int dupCount)
    : SummaryReport(Kind::Group, ddCount, dfCount, parCount, levelName, rows, printDate, {}, dupCount)
{
}

TfrmQrSmrySgl::TfrmQrSmrySgl(int ddCount, int dfCount, int parCount, const QString& levelName,
                             const data::PrintRows& rows, const QString& printDate, const QString& reviewedDrug,
                             int dupCount)
    : SummaryReport(Kind::Single, ddCount, dfCount, parCount, levelName, rows, printDate, reviewedDrug, dupCount)
{
}

} // namespace pylo::reports

#include "engine/GradingTexts.h"
#include "engine/SummaryRows.h"

namespace pylo::reports {

// Takes the same steps as stageSummaryReport, but the collected rows go directly into the report,
// with no database and no comparison. The counts come from the review itself, and a check kind
// other than Single gets the group layout. The date is passed in as text, so the caller decides
// what is printed.
ReportDefinition summaryReportOf(const engine::Review& review, const QString& printDate)
{
    const data::PrintRows rows = engine::collectPrintRows(review.iCheckKind, engine::printedPanelsOf(review));
    const QString level = QString::fromStdString(engine::GetDocLevelName(review.iDocLevel));
    if (review.iCheckKind == engine::CheckKind::Single) {
        return TfrmQrSmrySgl(review.iDDCount, review.iDFCount, review.iParCount, level, rows, printDate,
                             QString::fromStdString(review.reviewedDrug), review.iDupCount)
            .qrpMain();
    }
    return TfrmQrSmryMx(review.iDDCount, review.iDFCount, review.iParCount, level, rows, printDate, review.iDupCount)
        .qrpMain();
}

} // namespace pylo::reports
