// What a reader of a printed summary needs: a symptom in the patient's own
// words wraps inside the page, an empty section says that nothing was found,
// the pages say how many there are, a single review names its drug.

#include "PdfText.h"
#include "TempDirectory.h"
#include "engine/ReviewRecords.h"
#include "gui/SongFont.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"
#include "reports/SummaryReports.h"

#include <QtTest>

namespace pylo::reports {

namespace {

// A fixed date keeps the laid-out pages the same on whatever day the tests run.
const QString kDate = QStringLiteral("2026/12/15");
// The text contains no spaces. The PDF check depends on this, since it strips spaces from the
// extracted text before searching for the symptom.
const std::string kLongSymptom = "其它反应:服药后两小时出现全身荨麻疹伴血管性水肿及喉头水肿需急诊处理，"
                                 "随后出现呼吸困难与血压下降，经肾上腺素肌注后缓解";

// Builds a review whose reactions differ in name and number but share one symptom. iParCount is
// set to the number of panels added, so count and list agree. A history drug is given for a group
// review alone; a single review gets an empty one.
engine::Review reviewWithReactions(engine::CheckKind kind, int reactions, const std::string& symptom)
{
    engine::Review review;
    review.iCheckKind = kind;
    review.iDocLevel = 3;
    review.iParCount = reactions;
    for (int i = 0; i < reactions; ++i) {
        engine::ReactionPanel reaction;
        reaction.name = "nplp" + std::to_string(i + 1);
        reaction.sNumber = std::to_string(i + 1);
        reaction.sDrugName = "头孢呋辛" + std::to_string(i + 1);
        reaction.sParDrugName = kind == engine::CheckKind::Group ? "青霉素" : "";
        reaction.sSymptom = symptom;
        review.reactionPanels.push_back(reaction);
    }
    return review;
}

// Gathers a band's texts over all pages and leaves out its ruled lines. The pointers lead into the
// report, which must outlive the list.
QList<const PlacedItem*> itemsOf(const LaidOutReport& report, const QString& band)
{
    QList<const PlacedItem*> items;
    for (const LaidOutPage& page : report.pages) {
        for (const PlacedItem& item : page.items) {
            if (item.band == band && item.kind == PlacedItem::Kind::Text) {
                items << &item;
            }
        }
    }
    return items;
}

// Returns a list rather than a yes or no, so that a test can compare both the exact wording and
// that the line is printed once.
QStringList nothingFoundIn(const LaidOutReport& report, const QString& band)
{
    QStringList lines;
    for (const PlacedItem* item : itemsOf(report, band)) {
        if (item->text.startsWith(QStringLiteral("未发现"))) {
            lines << item->text;
        }
    }
    return lines;
}

// Wrapping and page changes put breaks into extracted text where the source has none. With them
// removed, a wrapped sentence can be searched for as one string. The expected string must itself
// be free of spaces.
QString withoutBreaks(QString text)
{
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\f'));
    return text;
}

} // namespace

class SummaryReadingTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so the fonts are settled before a text is
    // measured. Line breaks and widths depend on them.
    void initTestCase() { gui::installSongSubstitution(); }

    void aLongSymptomWrapsInsideThePageInBothReviewKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("group") << static_cast<int>(engine::CheckKind::Group);
        QTest::newRow("single") << static_cast<int>(engine::CheckKind::Single);
    }

    void aLongSymptomWrapsInsideThePageInBothReviewKinds()
    {
        QFETCH(int, kind);
        // The kind travels through the data table as an int and is cast back here.
        const engine::Review review = reviewWithReactions(static_cast<engine::CheckKind>(kind), 2, kLongSymptom);
        const ReportDefinition definition = summaryReportOf(review, kDate);
        const LaidOutReport laid = layoutReport(definition, FontMeasurer());
        const FontMeasurer measurer;
        // Every piece of every row stands inside the ruled width of the page.
        const double ruledRight = definition.margin + 1.1 + 179.9;
        // The symptom column starts at a different place in each kind of report. Up to the ruled
        // edge, 181 mm from the margin, this leaves 59 mm in a group review and 153.2 mm in a
        // single one.
        const double symptomLeft
            = definition.margin + (kind == static_cast<int>(engine::CheckKind::Group) ? 122.0 : 27.8);
        QString symptomLines;
        int symptomPieces = 0;
        for (const PlacedItem* item : itemsOf(laid, QStringLiteral("sub3"))) {
            // The width is measured again from the printed text and its font, so the check does
            // not lean on the width stored in the item.
            const double right = item->x + measurer.textWidth(item->text, item->font);
            QVERIFY2(right <= ruledRight + 0.01,
                     qPrintable(QStringLiteral("%1 ends at %2 mm").arg(item->text).arg(right)));
            // Symptom pieces are known by their column, as a wrapped piece carries no other mark.
            // The tolerance allows for rounding in the added offsets.
            if (qAbs(item->x - symptomLeft) < 0.01) {
                symptomLines += item->text;
                ++symptomPieces;
            }
        }
        // Both rows, each wrapped over several lines, nothing lost.
        QVERIFY2(symptomPieces >= 4, qPrintable(QString::number(symptomPieces)));
        // Joining the pieces must give the symptom exactly twice, once for each row. A character
        // dropped or repeated at a line break would show here.
        QCOMPARE(symptomLines, QString::fromStdString(kLongSymptom + kLongSymptom));

        // The second row starts below the last line of the first one.
        const auto rows = itemsOf(laid, QStringLiteral("sub3"));
        double firstSymptomBottom = 0;
        double secondDrugTop = 0;
        for (const PlacedItem* item : rows) {
            if (item->text.endsWith(QStringLiteral("头孢呋辛2"))) {
                secondDrugTop = item->y;
            } else if (secondDrugTop == 0 && qAbs(item->x - symptomLeft) < 0.01) {
                firstSymptomBottom = std::max(firstSymptomBottom, item->y + item->height);
            }
        }
        QVERIFY(secondDrugTop > firstSymptomBottom);

        // The PDF holds the whole text.
        test::TempDirectory directory;
        const QString path = QString::fromStdString(directory.file("wrapped.pdf"));
        QString error;
        QVERIFY2(writeReportPdf(laid, path, &error), qPrintable(error));
        // pdfText returns an empty string when pdftotext is absent, so this test then fails
        // instead of being skipped.
        const QString text = withoutBreaks(test::pdfText(path));
        QVERIFY2(text.contains(QString::fromStdString(kLongSymptom)), qPrintable(text));
    }

    void anEmptySectionSaysNothingWasFoundAtTheLevelChosen()
    {
        // Only the reaction count is above zero, so the other three sections must print their
        // line. Level 3 supplies the wording in brackets.
        const engine::Review review = reviewWithReactions(engine::CheckKind::Group, 1, "药疹;");
        const LaidOutReport laid = layoutReport(summaryReportOf(review, kDate), FontMeasurer());
        QCOMPARE(nothingFoundIn(laid, QStringLiteral("qr1")),
                 QStringList { QStringLiteral("未发现药物与药物相互作用（确证水平：基本确定，未充分证实）") });
        QCOMPARE(nothingFoundIn(laid, QStringLiteral("qr2")),
                 QStringList { QStringLiteral("未发现药物与食物相互作用（确证水平：基本确定，未充分证实）") });
        QCOMPARE(nothingFoundIn(laid, QStringLiteral("qr4")),
                 QStringList { QStringLiteral("未发现重复用药（确证水平：基本确定，未充分证实）") });
        // The section with findings has none.
        QVERIFY(nothingFoundIn(laid, QStringLiteral("qr3")).isEmpty());
        // The line stands under its header's title and above the next section.
        const PlacedItem* title = nullptr;
        const PlacedItem* line = nullptr;
        // The title is known by its opening bracket and the notice by its first words. Both must
        // be found before their positions are compared.
        for (const PlacedItem* item : itemsOf(laid, QStringLiteral("qr2"))) {
            if (item->text.startsWith(QStringLiteral("【"))) {
                title = item;
            } else if (item->text.startsWith(QStringLiteral("未发现"))) {
                line = item;
            }
        }
        QVERIFY(title != nullptr && line != nullptr);
        // y starts again on each page, so these comparisons mean something only while both
        // sections share a page. One short reaction keeps the report small enough.
        QVERIFY(line->y >= title->y + title->height);
        QVERIFY(line->y + line->height <= itemsOf(laid, QStringLiteral("qr3")).front()->y);

        // The reverse case: a food finding and no reaction. The reaction notice carries no
        // evidence level, unlike the other three.
        engine::Review foodOnly;
        foodOnly.iCheckKind = engine::CheckKind::Single;
        foodOnly.iDocLevel = 5;
        foodOnly.iDFCount = 1;
        engine::InteractionPanel food;
        food.name = "nplf1";
        food.sDrugName = "1. 华法林 和 维生素K";
        foodOnly.drugFoodPanels = { food };
        const LaidOutReport single = layoutReport(summaryReportOf(foodOnly, kDate), FontMeasurer());
        QCOMPARE(nothingFoundIn(single, QStringLiteral("qr3")), QStringList { QStringLiteral("未发现药物不良反应") });
        QVERIFY(nothingFoundIn(single, QStringLiteral("qr2")).isEmpty());
    }

    void pagesSayWhichOfHowManyAndNoStrayLineStandsBesideTheCount()
    {
        // Enough rows for three pages.
        const engine::Review review = reviewWithReactions(engine::CheckKind::Group, 45, kLongSymptom);
        const LaidOutReport laid = layoutReport(summaryReportOf(review, kDate), FontMeasurer());
        // Makes sure the loop sees a first, a middle and a last page.
        QVERIFY(laid.pages.size() >= 3);
        const QString count = QString::number(laid.pages.size());
        for (std::size_t page = 0; page < laid.pages.size(); ++page) {
            QStringList footer;
            double right = 0;
            for (const PlacedItem& item : laid.pages[page].items) {
                // The limit of 150 mm picks the page count on the right and leaves out the
                // disclaimer further left.
                if (item.band == QStringLiteral("pageFooter") && item.kind == PlacedItem::Kind::Text
                    && item.x > 150.0) {
                    footer << item.text;
                    right = std::max(right, item.x + item.width);
                }
                // Only the rules across the page remain: the short line beside "条数:" is gone.
                if (item.kind == PlacedItem::Kind::Line) {
                    QVERIFY2(item.width > 100.0, qPrintable(item.band));
                }
            }
            // The words and numbers are separate items, joined here with spaces: on page 2 of 3
            // the result is "第 2 页 共 3 页".
            QCOMPARE(footer.join(QLatin1Char(' ')), QStringLiteral("第 %1 页 共 %2 页").arg(page + 1).arg(count));
            // A4 is 210 mm wide, and 10 mm of it is the right margin.
            QVERIFY(right <= 200.0);
        }
    }

    void aSingleReviewsHeaderNamesItsDrug()
    {
        engine::Review review = reviewWithReactions(engine::CheckKind::Single, 1, "药疹;");
        review.reviewedDrug = "华法林";
        test::TempDirectory directory;
        const QString path = QString::fromStdString(directory.file("single.pdf"));
        QString error;
        QVERIFY2(writeReportPdf(layoutReport(summaryReportOf(review, kDate), FontMeasurer()), path, &error),
                 qPrintable(error));
        const QString text = test::pdfText(path);
        QVERIFY2(text.contains(QStringLiteral("单药审查：华法林")), qPrintable(text));

        review.iCheckKind = engine::CheckKind::Group;
        review.reviewedDrug.clear();
        const LaidOutReport group = layoutReport(summaryReportOf(review, kDate), FontMeasurer());
        // Without this check the loop below would pass on a header that has no items.
        QVERIFY(!itemsOf(group, QStringLiteral("pageHeader")).isEmpty());
        for (const PlacedItem* item : itemsOf(group, QStringLiteral("pageHeader"))) {
            // The full-width colon is what joins the review kind and the drug name in a single
            // review, so its absence shows that no drug is appended.
            QVERIFY(!item->text.contains(QStringLiteral("：")));
        }
    }
};

} // namespace pylo::reports

// Creates the application object before the tests run, which Qt needs for its font work.
QTEST_MAIN(pylo::reports::SummaryReadingTest)
#include "SummaryReadingTest.moc"
