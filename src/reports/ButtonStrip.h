#pragma once

#include <QIcon>

class QPushButton;
class QWidget;

namespace pylo::reports {

// The bottom strip of the result and detail windows: 35 pixels high, with
// "打印[&P]" and "返回[&B]" (85 × 25) at the right, where a window of the start
// width has them at left 338 and 426; they stay at the right edge as the
// window grows.
QWidget* makeButtonStrip(QWidget* parent, QPushButton* print, QPushButton* back, int top);

// The icon of the print buttons: the desktop's own when it has one, else one
// drawn here, so that 打印 never stands bare beside 返回.
QIcon printIcon();

} // namespace pylo::reports
