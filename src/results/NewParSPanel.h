#pragma once

#include "results/ReactionPanel.h"

namespace pylo::results {

// One adverse-reaction finding of a single review: number, drug (with its
// reaction classes) and symptom line, and the keys of its detail report.
class TNewParSPanel : public ReactionPanel
{
    Q_OBJECT

public:
    explicit TNewParSPanel(QWidget* parent = nullptr, Children children = Children::Now);

protected:
    void buildChildren() override;
};

} // namespace pylo::results
