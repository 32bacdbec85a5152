/*
 * Turns a grading colour into a badge on a label. One function picks the background and text
 * colours, and the other writes them into the label's palette and fits the label to its text.
 */
#include "reports/GradingBadge.h"

#include <QLabel>
#include <QPalette>

namespace pylo::reports {

BadgeColours badgeColoursOf(engine::GradingColour colour)
{
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    switch (colour) {
    case engine::GradingColour::Green:
        return { QColor(46, 125, 50), white };
    case engine::GradingColour::Blue:
        return { QColor(21, 101, 192), white };
    case engine::GradingColour::Yellow:
        return { QColor(255, 255, 0), black };
    case engine::GradingColour::White:
        return { white, black };
    case engine::GradingColour::Red:
        return { QColor(198, 40, 40), white };
    case engine::GradingColour::Gray:
        break;
    }
    // Gray leaves the switch to end here, so a value outside the listed ones would also get the
    // grey badge.
    return { QColor(224, 224, 224), QColor(80, 80, 80) };
}

void showGradingBadge(QLabel* label, engine::GradingColour colour)
{
    const BadgeColours badge = badgeColoursOf(colour);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, badge.text);
    palette.setColor(QPalette::Window, badge.background);
    label->setPalette(palette);
    // Without the fill the Window colour is not painted, so an empty label stays invisible.
    label->setAutoFillBackground(!label->text().isEmpty());
    // A little room on either side, so that the text does not touch the edge.
    label->setContentsMargins(3, 1, 3, 1);
    label->adjustSize();
}

} // namespace pylo::reports
