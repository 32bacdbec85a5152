/*
 * Adds a history-drug row to the shared reaction panel, between the drug row at 6 and the symptom
 * row, which moves down to 42 to make room.
 */
#include "results/NewParZPanel.h"

#include <QLabel>

namespace pylo::results {

TNewParZPanel::TNewParZPanel(QWidget* parent, Children children)
    : ReactionPanel(parent, 60)
{
    // Set before the children are built, because buildChildren hands the panel's cursor to the
    // symptom label.
    setCursor(Qt::PointingHandCursor);
    if (children == Children::Now) {
        ensureChildren();
    }
}

void TNewParZPanel::buildChildren()
{
    buildReactionChildren(42);
    const QFont bold = houseFont(true);
    lblParDrugCaption = addLabel("lblParDrugCaption", 54, 24, 131, QStringLiteral("曾有不良反应的药物："), &bold);
    setTextColour(lblParDrugCaption, clWindowText());
    lblParDrugValue = addLabel("lblParDrugValue", 186, 24, 36, QStringLiteral("地高新"), nullptr);
    lblSymptomValue->setCursor(cursor());
    wireDblClick(lblParDrugCaption);
    wireDblClick(lblParDrugValue);
}

void TNewParZPanel::showTexts(bool show)
{
    // The base writes number, drug and symptom; this class only adds its own text.
    ReactionPanel::showTexts(show);
    SetParDrug(show ? sParDrugName : QString());
}

void TNewParZPanel::SetParDrug(const QString& text)
{
    ensureChildren();
    showText(lblParDrugValue, text);
}

engine::ReactionPanel TNewParZPanel::reactionFinding() const
{
    // The base fills the common fields, so a field added there reaches this finding too.
    engine::ReactionPanel finding = ReactionPanel::reactionFinding();
    finding.sParDrugName = sParDrugName.toStdString();
    return finding;
}

} // namespace pylo::results
