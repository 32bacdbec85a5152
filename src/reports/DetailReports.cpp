/*
 * Lays out the printed reports for interactions, adverse reactions and duplicate drugs as data:
 * bands holding texts and rules at fixed positions. Each constructor starts from detailReport(),
 * which supplies the common page header and footer, then sets the file name and appends a title
 * band followed by one band per section. Long texts are trimmed and placed as growing texts, while
 * short values become plain labels. Nothing is drawn here; the finished definition stays in
 * m_report.
 */
#include "reports/DetailReports.h"

#include "engine/DetailTexts.h"
#include "reports/ReportBuilder.h"

namespace pylo::reports {

namespace {

// Starting at 28.6, a memo ends at 28.6 + 146.3 = 174.9. A memo that starts further right has to
// be narrowed to keep that edge.
constexpr double kMemoWidth = 146.3;

// The engine trims std::string, so the text goes to UTF-8 and back, which keeps the Chinese
// characters intact.
QString trimmed(const QString& text)
{
    return QString::fromStdString(engine::trimReportText(text.toStdString()));
}

ReportBand detailPageHeader()
{
    ReportBand band;
    band.name = QStringLiteral("pageHeader");
    band.height = 8.2;
    band.texts.push_back(label(8.5, 2.4, QStringLiteral("倡导合理用药"), songFont(10)));
    // The rule runs under the text, not through it.
    band.lines.push_back({ 7.1, 7.2, 173.8, 1 });
    return band;
}

// One caption with its growing text. The band is built even when the text is empty, so the caption
// stays in the report. Positions count from the top of the band, not of the page.
ReportBand sectionBand(const QString& name, double height, const QString& caption, double captionLeft,
                       double captionTop, double memoLeft, double memoTop, const QString& text)
{
    ReportBand band;
    band.name = name;
    band.height = height;
    band.texts.push_back(label(captionLeft, captionTop, caption));
    band.texts.push_back(growingText(memoLeft, memoTop, kMemoWidth, trimmed(text)));
    return band;
}

// footerShift moves the lower footer items down, and the caller raises footerHeight by the same
// amount. With 20.6 and 0.5 the items at 13.8 move to 14.3, and 6.3 remains below them, just as
// with 20.1 and 0.
ReportDefinition detailReport(double footerHeight, double footerShift, const QString& printDate)
{
    ReportDefinition report;
    report.documentTitle = kReportDocumentTitle;
    report.printDate = printDate;
    report.pageHeader = detailPageHeader();
    const double s = footerShift;
    report.pageFooter = pageFooter(
        { footerHeight, 8.2, 0, 172.8, 8.7, 23.5, 13.8 + s, 161.7, 13.8 + s, 166.7, 13.2 + s, 175.9, 13.2 + s });
    return report;
}

} // namespace

// The result text belongs to the title band, below the drugs and the gradings; mechanism,
// management, discussion and literature follow as bands of their own. Keep the order of the
// push_back calls when adding a section, since it is the order of the bands in the definition.
TfrmQrDDDetail::TfrmQrDDDetail(const InteractionReportTexts& texts, const QString& printDate)
    : m_report(detailReport(20.1, 0, printDate))
{
    m_report.fileName = QStringLiteral("药物相互作用审查报告");
    ReportBand title;
    title.name = QStringLiteral("title");
    title.height = 49.7;
    title.texts.push_back(label(55.0, 3.2, QStringLiteral("[PYLO]药物相互作用审查报告"), songFont(15, true)));
    title.lines.push_back({ 12.4, 16.1, 165.4, 4 });
    title.texts.push_back(label(17.5, 22.2, texts.drug1, songFont(10, true)));
    title.texts.push_back(label(70.9, 22.2, texts.drugClass1));
    title.texts.push_back(label(17.5, 28.6, texts.drug2, songFont(10, true)));
    title.texts.push_back(label(70.9, 28.6, texts.drugClass2));
    title.texts.push_back(label(17.5, 35.7, QStringLiteral("反应快慢：")));
    // Values sit 0.3 lower than their captions, at 36.0 against 35.7, all along this row.
    title.texts.push_back(label(34.9, 36.0, texts.rate));
    title.texts.push_back(label(71.2, 35.7, QStringLiteral("严重程度：")));
    title.texts.push_back(label(88.6, 36.0, texts.grade));
    title.texts.push_back(label(119.3, 35.7, QStringLiteral("确证水平：")));
    title.texts.push_back(label(136.3, 36.0, texts.doc));
    title.lines.push_back({ 12.4, 39.7, 165.9, 1 });
    title.texts.push_back(label(18.3, 43.9, QStringLiteral("结果：")));
    title.texts.push_back(growingText(28.6, 43.9, kMemoWidth, trimmed(texts.result)));
    m_report.bands.push_back(title);
    m_report.bands.push_back(
        sectionBand(QStringLiteral("detail"), 7.1, QStringLiteral("机理："), 18.3, 1.6, 28.6, 1.6, texts.mechanism));
    m_report.bands.push_back(sectionBand(QStringLiteral("detailChild"), 7.1, QStringLiteral("处理："), 17.7, 1.6, 28.6,
                                         1.6, texts.management));
    m_report.bands.push_back(
        sectionBand(QStringLiteral("summary"), 7.1, QStringLiteral("讨论："), 17.7, 1.3, 28.6, 1.6, texts.discussion));
    m_report.bands.push_back(sectionBand(QStringLiteral("summaryChild"), 7.1, QStringLiteral("文献："), 17.7, 1.9, 28.6,
                                         1.6, texts.literature));
}

// Uses the taller footer, 20.6 with a shift of 0.5. The texts start at 29.1 here, not at 28.6 as
// in the interaction report.
TfrmQrParDetail::TfrmQrParDetail(const ReactionReportTexts& texts, const QString& printDate)
    : m_report(detailReport(20.6, 0.5, printDate))
{
    m_report.fileName = QStringLiteral("药物不良反应审查报告");
    const QString parDrug = trimmed(texts.parDrug);
    // The trimmed copy only decides whether the drug of the earlier reaction is shown, so a text
    // that trims to nothing counts as absent. The outcome is kept in the object.
    m_parDrugPrinted = !parDrug.isEmpty();

    ReportBand title;
    title.name = QStringLiteral("title");
    title.height = 43.9;
    title.texts.push_back(label(55.0, 2.1, QStringLiteral("[PYLO]药物不良反应审查报告"), songFont(15, true)));
    title.texts.push_back(label(28.0, 21.7, QStringLiteral("[处方药物]"), songFont(10, true)));
    title.texts.push_back(label(50.3, 21.7, texts.drug));
    // Caption and name are left out together. The items below have fixed positions, so the line at
    // 27.5 stays empty and the rule remains at 31.2.
    if (m_parDrugPrinted) {
        title.texts.push_back(label(13.2, 27.5, QStringLiteral("[曾有不良反应药物]"), songFont(10, true)));
        title.texts.push_back(label(50.3, 27.5, texts.parDrug));
    }
    title.lines.push_back({ 13.0, 31.2, 165.9, 1 });
    title.texts.push_back(label(18.3, 34.4, QStringLiteral("曾有不良反应症状：")));
    title.texts.push_back(growingText(29.1, 39.2, kMemoWidth, trimmed(texts.symptoms)));
    m_report.bands.push_back(title);
    // This caption is too long to stand beside its text, so the text begins below it, at 6.3
    // against 2.1, and the band is 11.1 high where the next ones are 7.9.
    m_report.bands.push_back(sectionBand(QStringLiteral("detail"), 11.1, QStringLiteral("其它结构相关药物："), 18.3,
                                         2.1, 29.1, 6.3, texts.related));
    m_report.bands.push_back(sectionBand(QStringLiteral("detailChild"), 7.9, QStringLiteral("讨论："), 17.7, 1.3, 29.1,
                                         1.6, texts.discussion));
    m_report.bands.push_back(
        sectionBand(QStringLiteral("summary"), 7.9, QStringLiteral("文献："), 17.7, 1.6, 29.1, 1.6, texts.literature));
}

// Shares the title layout of the interaction report, but has no discussion section and so ends
// with the "summary" band.
TfrmQrDupDetail::TfrmQrDupDetail(const DuplicateReportTexts& texts, const QString& printDate)
    : m_report(detailReport(20.1, 0, printDate))
{
    m_report.fileName = QStringLiteral("重复用药审查报告");
    ReportBand title;
    title.name = QStringLiteral("title");
    title.height = 49.7;
    title.texts.push_back(label(60.0, 3.2, QStringLiteral("[PYLO]重复用药审查报告"), songFont(15, true)));
    title.lines.push_back({ 12.4, 16.1, 165.4, 4 });
    title.texts.push_back(label(17.5, 22.2, texts.drug1, songFont(10, true)));
    // Without a second drug its line stays blank; the gradings keep their place at 35.7.
    if (!trimmed(texts.drug2).isEmpty()) {
        title.texts.push_back(label(17.5, 28.6, texts.drug2, songFont(10, true)));
    }
    title.texts.push_back(label(17.5, 35.7, QStringLiteral("反应快慢：")));
    title.texts.push_back(label(34.9, 36.0, texts.rate));
    title.texts.push_back(label(71.2, 35.7, QStringLiteral("严重程度：")));
    title.texts.push_back(label(88.6, 36.0, texts.grade));
    title.texts.push_back(label(119.3, 35.7, QStringLiteral("确证水平：")));
    title.texts.push_back(label(136.3, 36.0, texts.doc));
    title.lines.push_back({ 12.4, 39.7, 165.9, 1 });
    // The kind is the caption of what the two drugs share.
    title.texts.push_back(label(18.3, 43.9, texts.kind + QStringLiteral("：")));
    // The caption varies with the kind, so the text starts further right, at 36.0. Taking 7.4 off
    // the width brings its right edge to 36.0 + 138.9 = 174.9, level with the sections below.
    title.texts.push_back(growingText(36.0, 43.9, kMemoWidth - 7.4, trimmed(texts.shared)));
    m_report.bands.push_back(title);
    m_report.bands.push_back(
        sectionBand(QStringLiteral("detail"), 7.1, QStringLiteral("说明："), 18.3, 1.6, 28.6, 1.6, texts.why));
    m_report.bands.push_back(sectionBand(QStringLiteral("detailChild"), 7.1, QStringLiteral("处理："), 17.7, 1.6, 28.6,
                                         1.6, texts.management));
    m_report.bands.push_back(
        sectionBand(QStringLiteral("summary"), 7.1, QStringLiteral("文献："), 17.7, 1.9, 28.6, 1.6, texts.references));
}

} // namespace pylo::reports
