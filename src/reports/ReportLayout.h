#pragma once

#include "reports/ReportModel.h"

#include <QStringList>
#include <vector>

namespace pylo::reports {

// One item on a page, in millimetres from the paper's top-left corner.
struct PlacedItem
{
    enum class Kind
    {
        Text,
        Line
    };
    Kind kind = Kind::Text;
    QString band;
    double x = 0;
    double y = 0;
    double width = 0; // lines: the length
    double height = 0;
    QString text;
    ReportFont font;
    Qt::Alignment alignment = Qt::AlignLeft;
    int penWidth = 0;
};

struct LaidOutPage
{
    std::vector<PlacedItem> items;
};

struct LaidOutReport
{
    QString documentTitle;
    double pageWidth = 0;
    double pageHeight = 0;
    std::vector<LaidOutPage> pages;
};

// Measures texts for the layout; the real one uses the fonts at hand.
class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    // The text broken into lines that fit the width; "\r", "\n" and "\r\n" end lines.
    virtual QStringList wrap(const QString& text, const ReportFont& font, double widthMm) const = 0;
    virtual double lineHeight(const ReportFont& font) const = 0;
    virtual double textWidth(const QString& text, const ReportFont& font) const = 0;
};

// Measures with the installed fonts at printer resolution.
class FontMeasurer : public TextMeasurer
{
public:
    QStringList wrap(const QString& text, const ReportFont& font, double widthMm) const override;
    double lineHeight(const ReportFont& font) const override;
    double textWidth(const QString& text, const ReportFont& font) const override;
};

// Places the bands on pages: page header at the top margin and page footer at
// the bottom margin of every page, the bands between them in order. A band
// that does not fit moves to the next page; a growing text longer than the
// space left goes on over the next pages line by line, so every line is placed
// once and in order.
LaidOutReport layoutReport(const ReportDefinition& report, const TextMeasurer& measurer);

} // namespace pylo::reports
