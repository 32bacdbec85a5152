// The report layer's pagination, on laid-out items measured by a fixed rule.

#include "reports/ReportLayout.h"

#include "reports/ReportBuilder.h"

#include <QtTest>

namespace pylo::reports {

namespace {

// Every character 2 mm wide, every line 4 mm high.
class FixedMeasurer : public TextMeasurer
{
public:
    // Both \r and \n end a line, and a paragraph longer than the width is cut every perLine
    // characters without regard to words. Empty text gives an empty list rather than one blank
    // line. The width must be at least 2 mm, since the loop below steps by perLine.
    QStringList wrap(const QString& text, const ReportFont&, double widthMm) const override
    {
        QStringList lines;
        if (text.isEmpty()) {
            return lines;
        }
        const int perLine = static_cast<int>(widthMm / 2);
        QString unified = text;
        unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString& paragraph : unified.split(QLatin1Char('\n'))) {
            // The check for zero lets an empty paragraph through once, so "a\r\rb" keeps its blank
            // middle line. Five characters at two per line are cut at 0, 2 and 4, which makes
            // three lines.
            for (int at = 0; at == 0 || at < paragraph.size(); at += perLine) {
                lines << paragraph.mid(at, perLine);
            }
        }
        return lines;
    }
    double lineHeight(const ReportFont&) const override { return 4.0; }
    double textWidth(const QString& text, const ReportFont&) const override { return 2.0 * text.size(); }
};

// left counts from the page margin and top from the upper edge of the band. The other properties
// keep their defaults, and a test changes them on the returned item before putting it into a band.
ReportText text(double left, double top, const QString& content)
{
    ReportText item;
    item.left = left;
    item.top = top;
    item.text = content;
    return item;
}

// height is the designed height; a growing text can make the band taller on the page.
ReportBand band(const QString& name, double height, std::vector<ReportText> texts = {})
{
    ReportBand result;
    result.name = name;
    result.height = height;
    result.texts = std::move(texts);
    return result;
}

// A4 with 10 mm margins, a 10 mm page header and a 20 mm footer: the body
// runs from 20 mm to 267 mm.
ReportDefinition pageSetup()
{
    // Neither paper size nor margin is set here, so the tests build on the defaults. The body's
    // limits follow from them: 10 + 10 = 20 mm at the top and 297 - 10 - 20 = 267 mm at the
    // bottom.
    ReportDefinition report;
    report.printDate = QStringLiteral("2026/12/15");
    report.pageHeader = band(QStringLiteral("pageHeader"), 10, { text(2, 1, QStringLiteral("页眉")) });
    // The content stays empty because the layout fills it in from the field, with a different
    // number on each page.
    ReportText number = text(150, 12, QString());
    number.field = ReportField::PageNumber;
    ReportText date = text(10, 12, QString());
    date.field = ReportField::Date;
    // The order of these three texts matters: the long-text test reads them back as footer items
    // 0, 1 and 2.
    report.pageFooter = band(QStringLiteral("pageFooter"), 20, { text(50, 4, QStringLiteral("页脚")), number, date });
    return report;
}

// The pointers lead into page.items, so the laid-out report must outlive the result. The items
// keep their order on the page.
std::vector<const PlacedItem*> itemsOf(const LaidOutPage& page, const QString& bandName)
{
    std::vector<const PlacedItem*> items;
    for (const PlacedItem& item : page.items) {
        if (item.band == bandName) {
            items.push_back(&item);
        }
    }
    return items;
}

} // namespace

class ReportLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void bandsStackBelowThePageHeaderAtTheirPositions()
    {
        ReportDefinition report = pageSetup();
        report.bands.push_back(band(QStringLiteral("title"), 20, { text(42.3, 1.6, QStringLiteral("标题")) }));
        report.bands.push_back(band(QStringLiteral("qr1"), 8.7, { text(132.8, 1.1, QStringLiteral("条数:")) }));
        const LaidOutReport laid = layoutReport(report, FixedMeasurer());
        QCOMPARE(laid.pages.size(), std::size_t(1));
        const auto title = itemsOf(laid.pages[0], QStringLiteral("title"));
        const auto qr1 = itemsOf(laid.pages[0], QStringLiteral("qr1"));
        QCOMPARE(title.size(), std::size_t(1));
        // Margin 10 + 42.3 across, body top 20 + 1.6 down. The second band starts where the first
        // ends, at 40 mm, so its text stands at 40 + 1.1.
        QCOMPARE(title[0]->x, 52.3);
        QCOMPARE(title[0]->y, 21.6);
        QCOMPARE(qr1[0]->x, 142.8);
        QCOMPARE(qr1[0]->y, 41.1);
        // Three characters at 2 mm each: a text without a set width takes its measured one.
        QCOMPARE(qr1[0]->width, 6.0);
    }

    void growingTextPushesTheNextBandByItsExtraLines()
    {
        ReportDefinition report = pageSetup();
        // At 158 mm a line holds 79 characters, so the two \r alone make the three lines.
        ReportText content = text(19.1, 12.2, QStringLiteral("一\r二\r三"));
        content.width = 158;
        content.grows = true;
        report.bands.push_back(band(QStringLiteral("sub1"), 18.5, { content }));
        report.bands.push_back(band(QStringLiteral("qr2"), 13.2, { text(0, 0, QStringLiteral("next")) }));
        const LaidOutReport laid = layoutReport(report, FixedMeasurer());
        const auto lines = itemsOf(laid.pages[0], QStringLiteral("sub1"));
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[2]->text, QStringLiteral("三"));
        // The third line stands two line heights of 4 mm below the first.
        QCOMPARE(lines[2]->y, 20 + 12.2 + 8);
        // Designed for one line, the band grew by two.
        QCOMPARE(itemsOf(laid.pages[0], QStringLiteral("qr2"))[0]->y, 20 + 18.5 + 8);
    }

    void bandThatDoesNotFitStartsTheNextPage()
    {
        ReportDefinition report = pageSetup();
        // The body is 247 mm high. The bands would end at 120, 220 and 320 mm, and the third
        // passes the limit of 267, so it moves whole to the next page.
        for (int i = 0; i < 3; ++i) {
            report.bands.push_back(band(QStringLiteral("b%1").arg(i), 100, { text(0, 0, QString::number(i)) }));
        }
        const LaidOutReport laid = layoutReport(report, FixedMeasurer());
        QCOMPARE(laid.pages.size(), std::size_t(2));
        QCOMPARE(itemsOf(laid.pages[0], QStringLiteral("b1"))[0]->y, 120.0);
        QVERIFY(itemsOf(laid.pages[0], QStringLiteral("b2")).empty());
        QCOMPARE(itemsOf(laid.pages[1], QStringLiteral("b2"))[0]->y, 20.0);
    }

    void sectionHeaderMovesWithItsFirstRow()
    {
        ReportDefinition report = pageSetup();
        // This band ends at 250 mm. The header would end at 263.2, still inside the body, but its
        // row would end at 281.2. With keepWithNext the two are fitted as one, so both move.
        report.bands.push_back(band(QStringLiteral("rows"), 230, { text(0, 0, QStringLiteral("earlier")) }));
        ReportBand header = band(QStringLiteral("qr2"), 13.2, { text(10.8, 4.5, QStringLiteral("【食物】")) });
        header.keepWithNext = true;
        report.bands.push_back(header);
        report.bands.push_back(band(QStringLiteral("sub2"), 18, { text(12.7, 0.8, QStringLiteral("1. A 和 酒")) }));
        // 13.2 mm of header would fit below the first band, its row would not.
        const LaidOutReport laid = layoutReport(report, FixedMeasurer());
        QCOMPARE(laid.pages.size(), std::size_t(2));
        QVERIFY(itemsOf(laid.pages[0], QStringLiteral("qr2")).empty());
        QCOMPARE(itemsOf(laid.pages[1], QStringLiteral("qr2"))[0]->y, 24.5);
        QCOMPARE(itemsOf(laid.pages[1], QStringLiteral("sub2"))[0]->y, 20 + 13.2 + 0.8);
    }

    void longTextRunsOverPagesEveryLineOnceInOrderWithHeaderAndFooterOnEach()
    {
        ReportDefinition report = pageSetup();
        report.bands.push_back(band(QStringLiteral("title"), 40, { text(0, 0, QStringLiteral("标题")) }));
        QStringList expected;
        // 150 lines of 4 mm need 600 mm, more than two bodies of 247 mm hold, so the text must
        // reach a third page. The longest entry is 8 characters, far below the 73 that fit, so no
        // entry is wrapped and each can be compared whole.
        for (int i = 1; i <= 150; ++i) {
            expected << QStringLiteral("line %1").arg(i);
        }
        ReportText content = text(28.6, 1.6, expected.join(QLatin1Char('\r')));
        content.width = 146.3;
        content.grows = true;
        report.bands.push_back(
            band(QStringLiteral("detail"), 7.1, { text(18.3, 1.6, QStringLiteral("机理：")), content }));
        report.bands.push_back(band(QStringLiteral("after"), 7.1, { text(17.7, 1.3, QStringLiteral("讨论：")) }));

        const LaidOutReport laid = layoutReport(report, FixedMeasurer());
        QCOMPARE(laid.pages.size(), std::size_t(3));
        QStringList printed;
        for (std::size_t page = 0; page < laid.pages.size(); ++page) {
            const auto header = itemsOf(laid.pages[page], QStringLiteral("pageHeader"));
            const auto footer = itemsOf(laid.pages[page], QStringLiteral("pageFooter"));
            QCOMPARE(header.size(), std::size_t(1));
            QCOMPARE(header[0]->y, 11.0);
            QCOMPARE(footer.size(), std::size_t(3));
            QCOMPARE(footer[0]->y, 297 - 10 - 20 + 4.0);
            QCOMPARE(footer[1]->text, QString::number(page + 1));
            QCOMPARE(footer[2]->text, QStringLiteral("2026/12/15"));
            for (const PlacedItem* item : itemsOf(laid.pages[page], QStringLiteral("detail"))) {
                // The small allowance takes up rounding from adding many line heights. Without it
                // a line ending exactly at the limit could fail.
                QVERIFY2(item->y >= 20 && item->y + item->height <= 267.0001, qPrintable(item->text));
                if (item->text.startsWith(QStringLiteral("line"))) {
                    printed << item->text;
                }
            }
        }
        // The lines were collected page by page, so equality rules out a line lost, repeated or
        // swapped at a page break.
        QCOMPARE(printed, expected);
        // The caption stays with the first line, the next band follows the last.
        QCOMPARE(itemsOf(laid.pages[0], QStringLiteral("detail"))[0]->text, QStringLiteral("机理："));
        const auto after = itemsOf(laid.pages[2], QStringLiteral("after"));
        QCOMPARE(after.size(), std::size_t(1));
        const auto lastLines = itemsOf(laid.pages[2], QStringLiteral("detail"));
        QVERIFY(after[0]->y > lastLines.back()->y);
    }

    // The measurer returns no lines for the empty text, so the caption is the one item placed. The
    // band must then neither shrink nor grow: the next one starts at 20 + 7.1.
    void emptyGrowingTextKeepsTheDesignHeight()
    {
        ReportDefinition report = pageSetup();
        ReportText content = text(28.6, 1.6, QString());
        content.width = 146.3;
        content.grows = true;
        report.bands.push_back(
            band(QStringLiteral("summary"), 7.1, { text(17.7, 1.3, QStringLiteral("讨论：")), content }));
        report.bands.push_back(band(QStringLiteral("next"), 7.1, { text(17.7, 1.9, QStringLiteral("文献：")) }));
        const LaidOutReport laid = layoutReport(report, FixedMeasurer());
        QCOMPARE(itemsOf(laid.pages[0], QStringLiteral("summary")).size(), std::size_t(1));
        QCOMPARE(itemsOf(laid.pages[0], QStringLiteral("next"))[0]->y, 20 + 7.1 + 1.9);
    }

    void theShortDateNeverFallsBackToEnglishMonthNames()
    {
        // The year contains neither 12 nor 15, so the checks can be met by a numeric month and day
        // but not by a name such as "Dec". The exact form is compared under the C locale alone,
        // because other locales order and separate the parts differently.
        const QString date = shortDate(QDate(2026, 12, 15));
        QVERIFY2(date.contains(QStringLiteral("12")) && date.contains(QStringLiteral("15")), qPrintable(date));
        if (QLocale::system().language() == QLocale::C) {
            QCOMPARE(date, QStringLiteral("2026/12/15"));
        }
    }
};

} // namespace pylo::reports

// The macro defines main(), so it stands outside the namespace. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(pylo::reports::ReportLayoutTest)
#include "ReportLayoutTest.moc"
