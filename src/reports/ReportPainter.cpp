#include "reports/ReportPainter.h"

#include "reports/ReportFonts.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace pylo::reports {

namespace {

constexpr double kMmPerInch = 25.4;
// A pen width of the report designer's units, in millimetres.
constexpr double kPenUnitMm = 0.2;

} // namespace

bool PaintReport(const LaidOutReport& report, QPagedPaintDevice& device)
{
    QPainter painter;
    if (!painter.begin(&device)) {
        return false;
    }
    const double dotsPerMm = device.logicalDpiX() / kMmPerInch;
    const auto px = [dotsPerMm](double mm) {
        return mm * dotsPerMm;
    };
    bool first = true;
    for (const LaidOutPage& page : report.pages) {
        if (!first && !device.newPage()) {
            painter.end();
            return false;
        }
        first = false;
        for (const PlacedItem& item : page.items) {
            if (item.kind == PlacedItem::Kind::Line) {
                QPen pen(Qt::black);
                pen.setWidthF(px(item.penWidth * kPenUnitMm));
                painter.setPen(pen);
                painter.drawLine(QPointF(px(item.x), px(item.y)), QPointF(px(item.x + item.width), px(item.y)));
                continue;
            }
            painter.setPen(Qt::black);
            painter.setFont(toQFont(item.font));
            // A little room on the right, so that rounding never drops the last glyph.
            const QRectF box(px(item.x), px(item.y), px(item.width + 1.0), px(item.height));
            Qt::Alignment alignment = item.alignment;
            if (alignment & Qt::AlignHCenter) {
                painter.drawText(QRectF(px(item.x), px(item.y), px(item.width), px(item.height)),
                                 static_cast<int>(Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip), item.text);
            } else {
                painter.drawText(box, static_cast<int>(Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip), item.text);
            }
        }
    }
    return painter.end();
}

bool WriteReportPdf(const LaidOutReport& report, const QString& path, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setTitle(report.documentTitle);
        writer.setCreator(QStringLiteral("Pylo"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        if (!PaintReport(report, writer)) {
            file.cancelWriting();
            if (error != nullptr) {
                *error = QStringLiteral("the report could not be drawn");
            }
            return false;
        }
    }
    // commit() overlooks a failure of the last flush (a full disk): flush
    // first, and leave the name as it was when that fails.
    if (!file.flush()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error != nullptr) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

} // namespace pylo::reports
