/*
 * Takes its construction and layout unchanged from the interaction panel and adds the export of
 * its stored fields as an engine::DuplicatePanel.
 */
#include "results/NewDupPanel.h"

namespace pylo::results {

TNewDupPanel::TNewDupPanel(QWidget* parent, Children children)
    : TNewPanel(parent, children)
{
}

// Reads the members and not the labels, so a blanked panel, or one without its children yet, gives
// the same finding.
engine::DuplicatePanel TNewDupPanel::duplicateFinding() const
{
    engine::DuplicatePanel finding;
    finding.name = objectName().toStdString();
    finding.sDrugName = sDrugName.toStdString();
    finding.sKind = sKind.toStdString();
    finding.sShared = sShared.toStdString();
    finding.sRate = sRate.toStdString();
    finding.sGrade = sGrade.toStdString();
    finding.sDoc = sDoc.toStdString();
    finding.grading = grading;
    finding.sContent = sContent.toStdString();
    finding.sAtcPrefix = sAtcPrefix.toStdString();
    finding.iPosition1 = iPosition1;
    finding.iPosition2 = iPosition2;
    finding.sParam1 = sParam1.toStdString();
    finding.sParam2 = sParam2.toStdString();
    return finding;
}

} // namespace pylo::results
