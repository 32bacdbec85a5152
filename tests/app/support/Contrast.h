#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <algorithm>
#include <cmath>

namespace pylo::test {

// The WCAG contrast ratio of two colours, 1 to 21.
inline double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double value) {
            return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double lighter = std::max(luminance(a), luminance(b));
    const double darker = std::min(luminance(a), luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

// The colour the label's text is drawn in, and the colour that is really
// painted behind it: the label is rendered with its window and the pixel at
// its top-left corner read back.
struct ShownColours
{
    QColor text;
    QColor background;
};

inline ShownColours shownColours(const QLabel& label)
{
    QWidget* window = label.window();
    const QImage picture = window->grab().toImage();
    const QPoint corner = label.mapTo(window, QPoint(0, 0));
    const qreal scale = picture.devicePixelRatio();
    return { label.palette().color(QPalette::WindowText),
             picture.pixelColor(QPoint(qRound(corner.x() * scale), qRound(corner.y() * scale))) };
}

} // namespace pylo::test
