/*
 * Paints the splash screen, the about picture and the tool icons at run time, so no image files
 * are needed. The two pictures place their shapes by fractions of the size asked for, while the
 * icons are drawn on a 16 by 16 grid that iconPixmap scales to the pixmap. The small helpers draw
 * in the painter's current coordinates, and several leave their pen and brush set, so code that
 * draws after them chooses its own. As QPixmap requires, a QGuiApplication must exist before the
 * pictures are made.
 */
#include "app/Artwork.h"

#include "gui/SongFont.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <tuple>

namespace pylo::app {

namespace {

const QColor kDeepBlue(18, 62, 118);
const QColor kSea(33, 122, 160);
const QColor kMint(120, 200, 170);
const QColor kWarm(228, 96, 70);
const QColor kGold(246, 196, 84);

// A capsule centred on the origin, length along x, two coloured halves.
void drawCapsule(QPainter& painter, qreal length, qreal width, const QColor& left, const QColor& right)
{
    const QRectF body(-length / 2, -width / 2, length, width);
    QPainterPath outline;
    // A corner radius of half the width turns both ends into half circles.
    outline.addRoundedRect(body, width / 2, width / 2);
    painter.save();
    // The halves and the highlight are plain rectangles; the clip gives them the capsule's shape.
    painter.setClipPath(outline);
    painter.fillRect(QRectF(body.left(), body.top(), length / 2, width), left);
    // The origin is the capsule's centre, so the right half starts at x = 0.
    painter.fillRect(QRectF(0, body.top(), length / 2, width), right);
    // A soft highlight along the upper edge.
    QLinearGradient shine(0, body.top(), 0, body.bottom());
    shine.setColorAt(0, QColor(255, 255, 255, 150));
    // Fully transparent from 45% of the width on, so the lower part keeps its plain colour.
    shine.setColorAt(0.45, QColor(255, 255, 255, 0));
    painter.fillRect(body, shine);
    // Drops the clip before the outline is drawn, as it would cut off the outer half of the line.
    painter.restore();
    // The line grows with the capsule but stays at least 1 unit wide: a width of 56 gives 4, the
    // icons' 3.6 gives 1. This pen and the empty brush stay set for the caller.
    painter.setPen(QPen(QColor(0, 0, 0, 90), qMax<qreal>(1.0, width / 14)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

void drawCross(QPainter& painter, const QPointF& centre, qreal size, const QColor& colour)
{
    // Size is the length from tip to tip and the arms are a third of it thick: a size of 24 gives
    // two bars of 8 by 24.
    const qreal arm = size / 3;
    QPainterPath cross;
    cross.addRect(centre.x() - arm / 2, centre.y() - size / 2, arm, size);
    cross.addRect(centre.x() - size / 2, centre.y() - arm / 2, size, arm);
    // The two bars overlap in the middle. The default odd-even rule would leave a hole there; the
    // winding rule fills it.
    cross.setFillRule(Qt::WindingFill);
    painter.fillPath(cross.simplified(), colour);
}

QFont pictureFont(int pixelSize, bool bold)
{
    QFont font = gui::songFont(pixelSize);
    font.setBold(bold);
    return font;
}

void drawBackground(QPainter& painter, const QRectF& area)
{
    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, kDeepBlue);
    sky.setColorAt(1, kSea);
    painter.fillRect(area, sky);
    // Faint rings behind the picture.
    painter.setPen(QPen(QColor(255, 255, 255, 28), 2));
    painter.setBrush(Qt::NoBrush);
    // Circles around the top right corner, of which only the part inside the picture shows. At a
    // width of 600 the radii are 100, 200, 300 and 400.
    for (int ring = 1; ring <= 4; ++ring) {
        const qreal radius = ring * area.width() / 6;
        painter.drawEllipse(QPointF(area.right(), area.top()), radius, radius);
    }
}

QPen outlinePen()
{
    return QPen(QColor(60, 60, 60), 1);
}

// A sheet of paper with a folded corner.
void drawPage(QPainter& painter, const QColor& fill)
{
    QPainterPath sheet;
    sheet.moveTo(3, 1.5);
    // The slanted edge from here to (13, 4.5) is the folded corner.
    sheet.lineTo(10, 1.5);
    sheet.lineTo(13, 4.5);
    sheet.lineTo(13, 14.5);
    sheet.lineTo(3, 14.5);
    sheet.closeSubpath();
    painter.setPen(outlinePen());
    painter.setBrush(fill);
    painter.drawPath(sheet);
}

// Lines of text on the page.
void drawRows(QPainter& painter, qreal left, qreal right)
{
    painter.setPen(QPen(QColor(120, 120, 120), 1));
    // Gives three rows, at 5.5, 8 and 10.5; the next would be 13 and ends the loop. They lie
    // between the fold, which ends at 4.5, and the lower edge at 14.5.
    for (qreal y = 5.5; y < 13; y += 2.5) {
        painter.drawLine(QPointF(left, y), QPointF(right, y));
    }
}

void drawArrowRight(QPainter& painter, const QColor& colour)
{
    QPainterPath arrow;
    // The shaft runs from x = 1 to 6 and the head to its tip at (10.5, 8), halfway down the grid.
    // The right side stays free for the sign that the callers put there.
    arrow.moveTo(1, 6);
    arrow.lineTo(6, 6);
    arrow.lineTo(6, 3);
    arrow.lineTo(10.5, 8);
    arrow.lineTo(6, 13);
    arrow.lineTo(6, 10);
    arrow.lineTo(1, 10);
    arrow.closeSubpath();
    painter.setPen(QPen(colour.darker(140), 0.8));
    painter.setBrush(colour);
    painter.drawPath(arrow);
}

void drawMagnifier(QPainter& painter, const QPointF& centre, qreal radius)
{
    painter.setPen(QPen(QColor(90, 70, 40), 2, Qt::SolidLine, Qt::RoundCap));
    // The handle starts on the rim, since 0.7 of the radius both ways is about one radius along
    // the diagonal. For a radius of 3.5 around (5.5, 5.5) it runs from 7.95 to 11.45. It is drawn
    // first, so the lens lies over its inner end.
    painter.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.7, radius * 1.7));
    painter.setPen(QPen(QColor(50, 50, 50), 1.2));
    painter.setBrush(QColor(210, 235, 255, 200));
    painter.drawEllipse(centre, radius, radius);
}

// A character on a key cap.
void drawGlyph(QPainter& painter, const QString& text)
{
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    painter.setBrush(QColor(255, 248, 220));
    painter.drawRoundedRect(QRectF(1, 1, 14, 14), 2.5, 2.5);
    painter.setPen(kDeepBlue);
    // The size is in grid units, as the painter is scaled: 12 becomes 24 pixels in a 32-pixel
    // icon.
    painter.setFont(pictureFont(12, true));
    painter.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, text);
}

// The icons, each drawn on a 16 by 16 grid.

void drawNewIcon(QPainter& painter)
{
    drawPage(painter, Qt::white);
    // Two bars of 3 by 7 and 7 by 3, both centred on (8, 10.5), make the plus sign.
    painter.fillRect(QRectF(6.5, 7, 3, 7), QColor(40, 150, 60));
    painter.fillRect(QRectF(4.5, 9, 7, 3), QColor(40, 150, 60));
}

void drawDeleteIcon(QPainter& painter)
{
    drawPage(painter, Qt::white);
    drawRows(painter, 5, 11);
    painter.setPen(QPen(kWarm.darker(110), 2.6, Qt::SolidLine, Qt::RoundCap));
    // A small cross at the lower right that reaches past the page's edge at 13. This tells the
    // icon from the one for clearing, whose cross spans the whole page.
    painter.drawLine(QPointF(8, 8), QPointF(14, 14));
    painter.drawLine(QPointF(14, 8), QPointF(8, 14));
}

void drawClearIcon(QPainter& painter)
{
    drawPage(painter, Qt::white);
    drawRows(painter, 5, 11);
    painter.setPen(QPen(kWarm.darker(110), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 13.5), QPointF(12, 3));
    painter.drawLine(QPointF(4, 3), QPointF(12, 13.5));
}

void drawGoParIcon(QPainter& painter)
{
    drawArrowRight(painter, QColor(70, 130, 210));
    painter.setPen(QPen(QColor(120, 40, 20), 0.8));
    painter.setBrush(kWarm);
    // Drawn after the arrow, so the triangle covers its tip. The line and the point below form the
    // exclamation mark.
    painter.drawPolygon(QPolygonF({ QPointF(12.5, 4), QPointF(16, 11), QPointF(9, 11) }));
    painter.setPen(QPen(Qt::white, 1.3));
    painter.drawLine(QPointF(12.5, 6), QPointF(12.5, 8.6));
    painter.drawPoint(QPointF(12.5, 10));
}

void drawGoInteIcon(QPainter& painter)
{
    drawArrowRight(painter, QColor(70, 130, 210));
    // The painter isn't restored afterwards, which does no harm as the capsule is the last thing
    // drawn. Drawing added after it would need a save and restore around these lines.
    painter.translate(12, 10);
    painter.rotate(-50);
    drawCapsule(painter, 8, 3.6, kWarm, Qt::white);
}

void drawSingleIcon(QPainter& painter)
{
    painter.save();
    painter.translate(9, 11);
    painter.rotate(-35);
    drawCapsule(painter, 10, 4.5, kSea, Qt::white);
    // Back to the plain grid, as the magnifier's position is given in its coordinates.
    painter.restore();
    drawMagnifier(painter, QPointF(5.5, 5.5), 3.5);
}

void drawCheckAllIcon(QPainter& painter)
{
    // Centre and angle of each capsule. The numbers are written as doubles so that the tuples have
    // one type, which a braced list in a for loop needs.
    for (const auto& [x, y, angle] :
         { std::tuple { 5.0, 5.0, -35.0 }, std::tuple { 10.5, 4.5, 40.0 }, std::tuple { 6.0, 11.0, 10.0 } }) {
        painter.save();
        painter.translate(x, y);
        painter.rotate(angle);
        drawCapsule(painter, 8, 3.4, kSea, Qt::white);
        painter.restore();
    }
    // The tick comes last so that it lies on top of the capsules.
    painter.setPen(QPen(QColor(30, 150, 60), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({ QPointF(8.5, 11), QPointF(11, 14), QPointF(15.5, 7.5) }));
}

void drawFindPrefixIcon(QPainter& painter)
{
    drawGlyph(painter, QStringLiteral("左"));
}

void drawFindContainsIcon(QPainter& painter)
{
    drawGlyph(painter, QStringLiteral("含"));
}

void drawExitIcon(QPainter& painter)
{
    painter.setPen(outlinePen());
    painter.setBrush(QColor(160, 110, 60));
    painter.drawRect(QRectF(2, 1.5, 8, 13));
    painter.setBrush(QColor(110, 70, 35));
    // The open door leaf: its left edge is that of the frame, and its free edge at x = 7 is lower,
    // which makes it seem to swing forward.
    painter.drawPolygon(QPolygonF({ QPointF(2, 1.5), QPointF(7, 3), QPointF(7, 16), QPointF(2, 14.5) }));
    painter.setPen(QPen(kGold, 1.4));
    painter.drawPoint(QPointF(6, 9));
    painter.setPen(QPen(kWarm.darker(110), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(QPointF(9, 8), QPointF(15, 8));
    painter.drawPolyline(QPolygonF({ QPointF(12.5, 5.5), QPointF(15, 8), QPointF(12.5, 10.5) }));
}

using DrawIcon = void (*)(QPainter&);

// The switch has no default case, so a compiler can warn when a new icon is missing here. A value
// outside the cases gives nullptr, for which iconPixmap leaves the picture transparent.
DrawIcon drawingOf(ToolIcon icon)
{
    switch (icon) {
    case ToolIcon::New:
        return drawNewIcon;
    case ToolIcon::Delete:
        return drawDeleteIcon;
    case ToolIcon::Clear:
        return drawClearIcon;
    case ToolIcon::GoPar:
        return drawGoParIcon;
    case ToolIcon::GoInte:
        return drawGoInteIcon;
    case ToolIcon::Single:
        return drawSingleIcon;
    case ToolIcon::CheckAll:
        return drawCheckAllIcon;
    case ToolIcon::FindPrefix:
        return drawFindPrefixIcon;
    case ToolIcon::FindContains:
        return drawFindContainsIcon;
    case ToolIcon::Exit:
        return drawExitIcon;
    }
    return nullptr;
}

QPixmap iconPixmap(ToolIcon icon, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit grid to the pixmap: at 32 pixels each unit is 2 pixels wide, and the shapes
    // are drawn afresh instead of being enlarged as an image.
    painter.scale(size / 16.0, size / 16.0);
    if (const DrawIcon draw = drawingOf(icon)) {
        draw(painter);
    }
    return pixmap;
}

} // namespace

QFont latinFont(int pixelSize, bool bold)
{
    QFont font;
    // Tried in this order; the style hint steers the choice when neither family is installed. The
    // size is in pixels because the text goes into areas measured in pixels.
    font.setFamilies({ QStringLiteral("Arial"), QStringLiteral("DejaVu Sans") });
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QPixmap splashPicture(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    // Covers the whole area, so the new pixmap needs no clearing first.
    drawBackground(painter, area);

    painter.save();
    // Moves the origin to the capsule's place and then turns the axes, as drawCapsule draws around
    // the origin. At a width of 500 the capsule is 150 by 60, centred at x = 120. The restore
    // keeps the next one from starting in turned coordinates.
    painter.translate(area.width() * 0.24, area.height() * 0.42);
    painter.rotate(-32);
    drawCapsule(painter, area.width() * 0.30, area.width() * 0.12, kWarm, QColor(250, 250, 245));
    painter.restore();
    painter.save();
    painter.translate(area.width() * 0.20, area.height() * 0.66);
    painter.rotate(18);
    drawCapsule(painter, area.width() * 0.22, area.width() * 0.09, kMint, QColor(250, 250, 245));
    painter.restore();
    drawCross(painter, QPointF(area.width() * 0.36, area.height() * 0.22), area.width() * 0.07, kGold);

    // The text column begins here and takes the rest of the width, to the right of the capsules.
    const qreal textLeft = area.width() * 0.44;
    painter.setPen(Qt::white);
    // Font sizes follow the height as the rows do: at 300 pixels the name is 33 pixels high in a
    // row of 48.
    painter.setFont(latinFont(qRound(area.height() * 0.11), true));
    painter.drawText(QRectF(textLeft, area.height() * 0.24, area.width() - textLeft, area.height() * 0.16),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Veltrane"));
    painter.setPen(kGold);
    painter.setFont(latinFont(qRound(area.height() * 0.08), true));
    painter.drawText(QRectF(textLeft, area.height() * 0.40, area.width() - textLeft, area.height() * 0.10),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("2004"));
    painter.setPen(QColor(230, 240, 250));
    painter.setFont(pictureFont(qRound(area.height() * 0.06), false));
    painter.drawText(QRectF(textLeft, area.height() * 0.55, area.width() - textLeft, area.height() * 0.09),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("药物相互作用与"));
    painter.drawText(QRectF(textLeft, area.height() * 0.63, area.width() - textLeft, area.height() * 0.09),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("不良反应审查系统"));

    // A translucent dark band over the lowest 14% keeps the message readable on the gradient.
    painter.fillRect(QRectF(0, area.height() * 0.86, area.width(), area.height() * 0.14), QColor(0, 0, 0, 70));
    painter.setPen(QColor(220, 230, 240));
    // Unlike the texts above, this one keeps its 12 pixels and its 12-pixel margins at each
    // picture size.
    painter.setFont(pictureFont(12, false));
    painter.drawText(QRectF(12, area.height() * 0.86, area.width() - 24, area.height() * 0.14),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("正在打开数据库，请稍候……"));
    return pixmap;
}

QPixmap aboutPicture(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    drawBackground(painter, area);
    const qreal w = area.width();
    const QColor halves[][2] = { { kWarm, Qt::white }, { kMint, Qt::white }, { kGold, Qt::white } };
    for (int i = 0; i < 3; ++i) {
        painter.save();
        // The centres lie at 30%, 50% and 70% of the height. With the sign of the angle changing
        // each time, the three capsules form a zigzag.
        painter.translate(w * 0.5, area.height() * (0.30 + 0.20 * i));
        painter.rotate(i % 2 == 0 ? -30 : 30);
        drawCapsule(painter, w * 0.62, w * 0.24, halves[i][0], halves[i][1]);
        painter.restore();
    }
    drawCross(painter, QPointF(w * 0.5, area.height() * 0.11), w * 0.26, Qt::white);
    painter.setPen(QColor(230, 240, 250));
    painter.setFont(pictureFont(12, true));
    painter.drawText(QRectF(0, area.height() * 0.86, w, area.height() * 0.1), Qt::AlignCenter,
                     QStringLiteral("合理用药"));
    return pixmap;
}

QIcon toolIcon(ToolIcon icon)
{
    QIcon result;
    // Two sizes are given so that QIcon can use the larger one on big buttons or dense screens
    // instead of enlarging the small one.
    result.addPixmap(iconPixmap(icon, 16));
    result.addPixmap(iconPixmap(icon, 32));
    return result;
}

} // namespace pylo::app
