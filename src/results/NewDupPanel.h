#pragma once

#include "reports/FindingSource.h"
#include "results/NewPanel.h"

#include <QString>

namespace pylo::results {

// One duplicate-therapy finding: laid out as an interaction panel (numbered
// pair, the three gradings on their badges), its text saying which kind of
// duplicate and what the two drugs share ("相同成分：对乙酰氨基酚").
class TNewDupPanel : public TNewPanel, public reports::DuplicateFindingSource
{
    Q_OBJECT
    Q_PROPERTY(QString sKind MEMBER sKind)
    Q_PROPERTY(QString sShared MEMBER sShared)
    Q_PROPERTY(QString sAtcPrefix MEMBER sAtcPrefix)
    Q_PROPERTY(int iPosition1 MEMBER iPosition1)
    Q_PROPERTY(int iPosition2 MEMBER iPosition2)

public:
    explicit TNewDupPanel(QWidget* parent = nullptr, Children children = Children::Now);

    QString sKind;
    QString sShared;
    QString sAtcPrefix; // empty for a same-ingredient finding
    int iPosition1 = 0;
    int iPosition2 = 0;

    // The finding the panel shows, for its detail report and the summary print.
    engine::DuplicatePanel duplicateFinding() const override;
};

} // namespace pylo::results
