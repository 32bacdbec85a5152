#pragma once

#include "engine/GradingColours.h"

#include <QColor>

class QLabel;

namespace pylo::reports {

// A grading text stands on a badge of its colour, with a text colour chosen so
// that it reads at 4.5:1 or better whatever the window's own colours are.
struct BadgeColours
{
    QColor background;
    QColor text;
};

BadgeColours badgeColoursOf(engine::GradingColour colour);

// Gives the label the badge of the colour; a label without text shows no badge.
// Call after the text is set.
void showGradingBadge(QLabel* label, engine::GradingColour colour);

} // namespace pylo::reports
