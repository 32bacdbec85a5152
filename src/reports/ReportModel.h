#pragma once

#include "gui/SongFont.h"

#include <QString>
#include <Qt>
#include <vector>

namespace pylo::reports {

// A font of a report item; sizes in points.
struct ReportFont
{
    QString family = gui::songFamily();
    double pointSize = 9.0;
    bool bold = false;
    bool italic = false;
    bool operator==(const ReportFont&) const = default;
};

// What a text item shows besides its own text.
enum class ReportField
{
    None,
    Date, // the print date in the short date format
    PageNumber,
    PageCount // the number of pages of the whole report
};

// A text placed in a band, left and top in millimetres from the band's corner.
// A text with a width is drawn in that box with its alignment; a growing text
// is wrapped to its width and pushes the band down. Text is always plain text.
struct ReportText
{
    double left = 0;
    double top = 0;
    QString text;
    ReportFont font;
    double width = 0; // 0: as wide as the text
    Qt::Alignment alignment = Qt::AlignLeft;
    bool grows = false;
    ReportField field = ReportField::None;
};

// A horizontal line; the pen width counts in the report designer's units.
struct ReportLine
{
    double left = 0;
    double top = 0;
    double length = 0;
    int penWidth = 1;
};

struct ReportBand
{
    QString name;
    double height = 0; // millimetres, the least height of the band
    // A section header: moves to the next page with the band after it rather
    // than stand alone at the foot of a page.
    bool keepWithNext = false;
    std::vector<ReportText> texts;
    std::vector<ReportLine> lines;
};

// A banded report on A4 portrait: the page header and footer on every page,
// the bands in order between them.
struct ReportDefinition
{
    QString documentTitle;
    // What a saved copy is called, before its date: says which report it is.
    QString fileName = QStringLiteral("PYLO报告");
    double pageWidth = 210.0;
    double pageHeight = 297.0;
    double margin = 10.0;
    ReportBand pageHeader;
    ReportBand pageFooter;
    std::vector<ReportBand> bands;
    QString printDate; // the text of the date fields
};

} // namespace pylo::reports
