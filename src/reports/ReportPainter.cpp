#include "reports/ReportPainter.h"

#include "data/DataError.h"
#include "reports/ReportFonts.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <optional>

namespace pylo::reports {

namespace {

constexpr double kMmPerInch = 25.4;
// A pen width of the report designer's units, in millimetres.
constexpr double kPenUnitMm = 0.2;

} // namespace

bool paintReport(const LaidOutReport& report, QPagedPaintDevice& device)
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

bool writeReportPdf(const LaidOutReport& report, const QString& path, QString* error, data::AtomicFile::Watch watch)
{
    const auto fail = [error](const QString& reason) {
        if (error != nullptr) {
            *error = reason;
        }
        return false;
    };
    const QFileInfo target(path);
    if (target.isDir()) {
        return fail(QStringLiteral("it is a directory"));
    }
    // A file the user may not write is left alone, as writing it in place would.
    if (target.exists() && !target.isWritable()) {
        return fail(QStringLiteral("the file is not writable"));
    }
    std::optional<data::AtomicFile> file;
    try {
        file.emplace(QFile::encodeName(path).toStdString(), "pdf", std::move(watch));
    } catch (const data::DataError& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    // The PDF writer ignores what the file's writes return, and a full disk
    // can cut a write short without an error: the document is made in memory
    // and written with every count checked.
    QBuffer document;
    document.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&document);
        writer.setResolution(1200);
        writer.setTitle(report.documentTitle);
        writer.setCreator(QStringLiteral("Pylo"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        if (!paintReport(report, writer)) {
            return fail(QStringLiteral("the report could not be drawn"));
        }
    }
    const QByteArray& bytes = document.data();
    try {
        file->write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        file->commit();
    } catch (const data::DataError& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
    return true;
}

} // namespace pylo::reports
