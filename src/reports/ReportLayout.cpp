/*
 * Turns a banded report into pages of items with absolute positions in millimetres. layoutReport
 * hands the bands in order to a PageBuilder, which keeps a running height on the current page,
 * opens pages as they fill and puts header and footer on each. finish() comes last, because the
 * page count is known only then. All text sizes come through the TextMeasurer; FontMeasurer takes
 * them from Qt at 1200 dpi and converts them to millimetres.
 */
#include "reports/ReportLayout.h"

#include "reports/ReportFonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>
#include <algorithm>
#include <utility>

namespace pylo::reports {

namespace {

// Paper is measured at the resolution the PDF writer paints with.
constexpr double kMeasureDpi = 1200.0;
constexpr double kMmPerInch = 25.4;

// Qt font metrics take their resolution from a paint device, and this one-pixel image exists to
// supply it. 1200 / 25.4 * 1000 rounds to 47244 dots per metre. It is built once, on first use.
const QImage& measureDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = qRound(kMeasureDpi / kMmPerInch * 1000.0);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return device;
}

double toMm(double pixels)
{
    return pixels * kMmPerInch / kMeasureDpi;
}

// "\r\n" must be replaced before the lone "\r", or one line end would count as two. "a\r\nb\rc"
// gives a, b and c; a line end at the very end gives an empty last paragraph.
QStringList paragraphsOf(const QString& text)
{
    QString unified = text;
    unified.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return unified.split(QLatin1Char('\n'));
}

// Keeps references to the report, the measurer and the output, so all three must outlive it. Items
// go on the last page of the output, and m_y is where the next band starts on that page.
class PageBuilder
{
public:
    PageBuilder(const ReportDefinition& report, const TextMeasurer& measurer, LaidOutReport& out)
        : m_report(report)
        , m_measurer(measurer)
        , m_out(out)
    {
        // On 297 mm paper with a margin of 10, a header of 20 and a footer of 15, the body runs
        // from 30 to 272. Both limits must be set before newPage(), which starts m_y at the body's
        // top. As the first page is opened here, a report without bands still gets one page.
        m_bodyTop = report.margin + report.pageHeader.height;
        m_bodyBottom = report.pageHeight - report.margin - report.pageFooter.height;
        newPage();
    }

    // How much of the band must stand on one page: all of it, or with a
    // growing text the part down to the text's first line.
    double firstPart(const ReportBand& band) const
    {
        for (const ReportText& text : band.texts) {
            if (text.grows) {
                return std::min(band.height, text.top + m_measurer.lineHeight(text.font));
            }
        }
        return band.height;
    }

    void place(const ReportBand& band, const ReportBand* next)
    {
        // With the body ending at 272 and m_y at 255, a header band of 10 and a first part of 10
        // would reach 275, so both move on. A band already at the top of the body stays, since a
        // new page would gain no room.
        if (band.keepWithNext && next != nullptr && m_y > m_bodyTop
            && m_y + band.height + firstPart(*next) > m_bodyBottom) {
            newPage();
        }
        const ReportText* growing = nullptr;
        for (const ReportText& text : band.texts) {
            if (text.grows) {
                growing = &text;
            }
        }
        QStringList lines;
        double lineHeight = 0;
        // A band of 10 mm whose text wraps to four lines of 5 mm becomes 10 + 3 * 5 = 25 mm high.
        // An empty text has no lines and leaves the designed height.
        double height = band.height;
        if (growing != nullptr) {
            lines = m_measurer.wrap(growing->text, growing->font, growing->width);
            lineHeight = m_measurer.lineHeight(growing->font);
            // The band grows by the lines beyond the one it was designed for.
            height = band.height + std::max<qsizetype>(0, lines.size() - 1) * lineHeight;
        }
        if (m_y + height > m_bodyBottom && m_y > m_bodyTop) {
            // Keep a band whole where it fits on a page, and keep the texts
            // above a growing text with its first line.
            const double headPart = growing != nullptr ? growing->top + lineHeight : height;
            // A growing band too long for any page starts here if its first line still fits. In a
            // body of 242 mm, a band of 300 mm with 50 mm left and a head part of 10 mm is begun
            // on this page and split.
            if (growing == nullptr || height <= m_bodyBottom - m_bodyTop || m_y + headPart > m_bodyBottom) {
                newPage();
            }
        }
        const double bandTop = m_y;
        const std::size_t startPage = m_out.pages.size();
        // The fixed texts and lines go first, because they are put on the last page and the loop
        // over the growing text may open another.
        for (const ReportText& text : band.texts) {
            if (&text != growing) {
                placeText(band.name, text, bandTop);
            }
        }
        for (const ReportLine& line : band.lines) {
            placeLine(band.name, line, bandTop);
        }
        if (growing == nullptr) {
            m_y = bandTop + height;
            return;
        }
        double lineTop = bandTop + growing->top;
        for (const QString& line : lines) {
            // The second test lets a line taller than the whole body be placed at the top instead
            // of leaving a blank page before it.
            if (lineTop + lineHeight > m_bodyBottom && lineTop > m_bodyTop) {
                newPage();
                lineTop = m_bodyTop;
            }
            PlacedItem item;
            item.band = band.name;
            item.x = m_report.margin + growing->left;
            item.y = lineTop;
            item.width = growing->width;
            item.height = lineHeight;
            item.text = line;
            item.font = growing->font;
            item.alignment = growing->alignment;
            m_out.pages.back().items.push_back(item);
            lineTop += lineHeight;
        }
        // The space the band keeps below its text.
        const double below = std::max(0.0, band.height - growing->top - lineHeight);
        m_y = lineTop + below;
        // bandTop belongs to the page the band began on, so the least height can be enforced only
        // if the text stayed there. m_y may now lie below the body, and the next band then opens a
        // page.
        if (m_out.pages.size() == startPage) {
            m_y = std::max(m_y, bandTop + band.height);
        }
    }

    // Fills in what only the whole report knows.
    void finish()
    {
        const QString count = QString::number(m_out.pages.size());
        for (const auto& [page, item] : m_pageCountItems) {
            PlacedItem& placed = m_out.pages[page].items[item];
            placed.text = count;
            // An item without a set width was measured while its text was still empty, so it is
            // measured again with the number.
            if (placed.width <= 0) {
                placed.width = m_measurer.textWidth(count, placed.font);
            }
        }
    }

private:
    void newPage()
    {
        // The page must exist before header and footer are placed: they go on the last page, and
        // the page number is the count of pages so far, 1 for the first.
        m_out.pages.emplace_back();
        const double footerTop = m_report.pageHeight - m_report.margin - m_report.pageFooter.height;
        placeFixed(m_report.pageHeader, m_report.margin);
        placeFixed(m_report.pageFooter, footerTop);
        m_y = m_bodyTop;
    }

    void placeFixed(const ReportBand& band, double top)
    {
        for (const ReportText& text : band.texts) {
            placeText(band.name, text, top);
        }
        for (const ReportLine& line : band.lines) {
            placeLine(band.name, line, top);
        }
    }

    void placeText(const QString& bandName, const ReportText& text, double bandTop)
    {
        PlacedItem item;
        item.band = bandName;
        item.x = m_report.margin + text.left;
        item.y = bandTop + text.top;
        item.font = text.font;
        item.alignment = text.alignment;
        switch (text.field) {
        case ReportField::None:
            item.text = text.text;
            break;
        case ReportField::Date:
            item.text = m_report.printDate;
            break;
        case ReportField::PageNumber:
            item.text = QString::number(m_out.pages.size());
            break;
        // The stored indexes name the item that the push_back below adds, so nothing may be added
        // to the page in between.
        case ReportField::PageCount:
            // Known once every page is laid out: see finish().
            m_pageCountItems.emplace_back(m_out.pages.size() - 1, m_out.pages.back().items.size());
            break;
        }
        item.width = text.width > 0 ? text.width : m_measurer.textWidth(item.text, text.font);
        item.height = m_measurer.lineHeight(text.font);
        m_out.pages.back().items.push_back(item);
    }

    void placeLine(const QString& bandName, const ReportLine& line, double bandTop)
    {
        PlacedItem item;
        item.kind = PlacedItem::Kind::Line;
        item.band = bandName;
        item.x = m_report.margin + line.left;
        item.y = bandTop + line.top;
        item.width = line.length;
        item.penWidth = line.penWidth;
        m_out.pages.back().items.push_back(item);
    }

    const ReportDefinition& m_report;
    const TextMeasurer& m_measurer;
    LaidOutReport& m_out;
    // Indexes rather than pointers, because the vectors move their elements as they grow.
    std::vector<std::pair<std::size_t, std::size_t>> m_pageCountItems; // page, item
    double m_bodyTop = 0;
    double m_bodyBottom = 0;
    double m_y = 0;
};

} // namespace

QStringList FontMeasurer::wrap(const QString& text, const ReportFont& font, double widthMm) const
{
    const QFont qfont = toQFont(font);
    const double widthPx = widthMm / kMmPerInch * kMeasureDpi;
    QTextOption option;
    // Breaks inside a word only where no word boundary fits, so an overlong word does not run past
    // the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QStringList lines;
    // Empty text gives no lines at all, while an empty paragraph within a text gives one empty
    // line and so keeps its height.
    if (text.isEmpty()) {
        return lines;
    }
    for (const QString& paragraph : paragraphsOf(text)) {
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, qfont, &measureDevice());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(widthPx);
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            // Blanks at a break still belong to the line's range; they are cut so that they do not
            // count when the line is aligned.
            while (!piece.isEmpty() && piece.back().isSpace()) {
                piece.chop(1);
            }
            lines << piece;
        }
        layout.endLayout();
    }
    return lines;
}

double FontMeasurer::lineHeight(const ReportFont& font) const
{
    return toMm(QFontMetricsF(toQFont(font), &measureDevice()).lineSpacing());
}

double FontMeasurer::textWidth(const QString& text, const ReportFont& font) const
{
    return toMm(QFontMetricsF(toQFont(font), &measureDevice()).horizontalAdvance(text));
}

LaidOutReport layoutReport(const ReportDefinition& report, const TextMeasurer& measurer)
{
    LaidOutReport out;
    out.documentTitle = report.documentTitle;
    out.pageWidth = report.pageWidth;
    out.pageHeight = report.pageHeight;
    PageBuilder builder(report, measurer, out);
    // The last band has nothing after it and gets null, which makes its keepWithNext ineffective.
    for (std::size_t i = 0; i < report.bands.size(); ++i) {
        builder.place(report.bands[i], i + 1 < report.bands.size() ? &report.bands[i + 1] : nullptr);
    }
    builder.finish();
    return out;
}

} // namespace pylo::reports
