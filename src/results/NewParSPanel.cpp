#include "results/NewParSPanel.h"

#include <QLabel>

namespace pylo::results {

TNewParSPanel::TNewParSPanel(QWidget* parent, Children children)
    : ReactionPanel(parent, 60)
{
    if (children == Children::Now) {
        ensureChildren();
    }
}

void TNewParSPanel::buildChildren()
{
    buildReactionChildren(24);
    // The cursor the panel has when made, before the window gives it the hand.
    lblSymptomValue->setCursor(Qt::ArrowCursor);
}

} // namespace pylo::results
