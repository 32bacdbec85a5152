/*
 * Builds the button strip under the report windows and the icon for its print button. The strip is
 * laid out from the right edge, so the buttons follow it when the window is resized; the icon
 * falls back on a small painted printer.
 */
#include "reports/ButtonStrip.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace pylo::reports {

namespace {

// The drawing is laid out on a 16 × 16 grid and scaled to the size asked for: at 32 the factor is
// 2, so the body's left edge at 1.5 lands on pixel 3.
QPixmap drawnPrinter(int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined contents, so it is cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    painter.setPen(QPen(QColor(60, 60, 60), 0.8));
    // The sheet going in, the body, the sheet coming out.
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 1.5, 7, 5));
    painter.setBrush(QColor(120, 130, 145));
    painter.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.2, 1.2);
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 9.5, 7, 5));
    painter.setPen(QPen(QColor(120, 120, 120), 0.6));
    painter.drawLine(QPointF(5.5, 11.5), QPointF(10.5, 11.5));
    painter.drawLine(QPointF(5.5, 13), QPointF(9.5, 13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(90, 200, 90));
    painter.drawEllipse(QPointF(12.5, 7.5), 0.8, 0.8);
    return pixmap;
}

} // namespace

// The right margin is 558 - 511 = 47 and the gap 426 - 423 = 3, which puts the buttons at 426 and
// 338 in a strip 558 wide. The bottom margin is 10 - top, so top should lie between 0 and 10. Both
// buttons become children of the strip and are deleted with it.
QWidget* makeButtonStrip(QWidget* parent, QPushButton* print, QPushButton* back, int top)
{
    constexpr int startWidth = 558;
    constexpr int backRight = 426 + 85;
    auto* strip = new QWidget(parent);
    strip->setFixedHeight(35);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, top, startWidth - backRight, 35 - top - 25);
    row->setSpacing(426 - (338 + 85));
    // The stretch takes up all spare width at the left and so pushes the buttons to the right.
    row->addStretch(1);
    for (QPushButton* button : { print, back }) {
        button->setParent(strip);
        button->setFixedSize(85, 25);
        row->addWidget(button);
    }
    return strip;
}

QIcon printIcon()
{
    QIcon drawn;
    for (int size : { 16, 24, 32 }) {
        drawn.addPixmap(drawnPrinter(size));
    }
    return QIcon::fromTheme(QStringLiteral("document-print"), drawn);
}

} // namespace pylo::reports
