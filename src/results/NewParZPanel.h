#pragma once

#include "results/ReactionPanel.h"

namespace pylo::results {

// One adverse-reaction finding of a group review: the prescription drug, the
// history drug that once caused the reaction, the symptom line, and the keys
// of its detail report.
class TNewParZPanel : public ReactionPanel
{
    Q_OBJECT
    Q_PROPERTY(QString sParDrugName MEMBER sParDrugName)

public:
    explicit TNewParZPanel(QWidget* parent = nullptr, Children children = Children::Now);

    QString sParDrugName;

    engine::ReactionPanel reactionFinding() const override;

    void SetParDrug(const QString& text);

    // Null until the children are built.
    QLabel* lblParDrugCaption = nullptr;
    QLabel* lblParDrugValue = nullptr;

protected:
    void buildChildren() override;
    void showTexts(bool show) override;
};

} // namespace pylo::results
