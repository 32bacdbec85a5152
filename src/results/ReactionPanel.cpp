/*
 * Holds what the adverse-reaction panels share: the detail link, the number and drug row, and a
 * symptom line that wraps and makes the panel taller. A derived class calls buildReactionChildren
 * from its buildChildren with the top of its symptom line. MyVisible then reaches showTexts, whose
 * setters fill the labels, and relayout fits the height. Before the children exist, extraHeight
 * measures the stored symptom instead.
 */
#include "results/ReactionPanel.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace pylo::results {

// symptomTop is 24 when the symptom follows the drug row directly, and 42 when a derived class
// puts a row of its own between them.
void ReactionPanel::buildReactionChildren(int symptomTop)
{
    const QFont regular = houseFont(false);
    const QFont bold = houseFont(true);

    lblDetailLink = addLabel("lblDetailLink", 434, 6, 4, QStringLiteral("详细信息>>>"), &regular);
    lblDetailLink->setToolTip(QStringLiteral("点击查看详细信息"));
    wireClick(lblDetailLink);
    follow(lblDetailLink, Follow::RightEdge);

    lblNumber = addLabel("lblNumber", 34, 6, 87, QStringLiteral("1. "), &bold);
    setTextColour(lblNumber, clWindowText());
    lblDrugCaption = addLabel("lblDrugCaption", 54, 6, 87, QStringLiteral("药物："), &bold);
    setTextColour(lblDrugCaption, clWindowText());
    lblDrugValue = addLabel("lblDrugValue", 102, 6, 40, QString(), &bold);
    setTextColour(lblDrugValue, clBlue);
    lblSymptomCaption = addLabel("lblSymptomCaption", 54, symptomTop, 40, QStringLiteral("症状："), &bold);
    setTextColour(lblSymptomCaption, clWindowText());
    lblSymptomValue = addLabel("lblSymptomValue", kSymptomLeft, symptomTop, 24, QStringLiteral("头痛"), &regular);
    setTextColour(lblSymptomValue, clSymptomRed);
    // From here showText no longer sizes this label; its width and height come from relayout,
    // which ensureChildren runs after building.
    wrapToWidth(lblSymptomValue);

    for (QLabel* label : { lblNumber, lblDrugCaption, lblDrugValue, lblSymptomCaption, lblSymptomValue }) {
        wireDblClick(label);
    }
}

int ReactionPanel::extraHeight(int width) const
{
    if (childrenBuilt()) {
        return PanelBase::extraHeight(width);
    }
    // Font, left edge and right margin must match those of lblSymptomValue, or the panel would
    // change height when its children are built and the list would shift.
    const QFont regular = houseFont(false);
    const int room = width - kSymptomLeft - kRightMargin;
    return std::max(0, wrappedHeight(sSymptom, regular, room) - QFontMetrics(regular).height());
}

void ReactionPanel::showTexts(bool show)
{
    SetNumber(show ? sNumber : QString());
    SetDrug(show ? sDrugName : QString());
    SetSymptom(show ? sSymptom : QString());
}

// Reads the stored fields, so it needs no children; a derived class can extend the result with its
// own.
engine::ReactionPanel ReactionPanel::reactionFinding() const
{
    engine::ReactionPanel finding;
    finding.name = objectName().toStdString();
    finding.sNumber = sNumber.toStdString();
    finding.sDrugName = sDrugName.toStdString();
    finding.sSymptom = sSymptom.toStdString();
    finding.iParam1 = iParam1;
    finding.iParam2 = iParam2;
    finding.iParam3 = iParam3;
    finding.sParam1 = sParam1.toStdString();
    finding.sParam2 = sParam2.toStdString();
    finding.sParam3 = sParam3.toStdString();
    return finding;
}

void ReactionPanel::SetNumber(const QString& text)
{
    ensureChildren();
    showText(lblNumber, text + QLatin1Char('.'));
    // Runs after the text is set, since the place depends on the label's new width.
    keepNumberClear(lblNumber);
}

void ReactionPanel::SetDrug(const QString& text)
{
    ensureChildren();
    showText(lblDrugValue, text);
}

// Changes the text only. The height follows at the next relayout, which MyVisible and
// ensureChildren run after showTexts.
void ReactionPanel::SetSymptom(const QString& text)
{
    ensureChildren();
    showText(lblSymptomValue, text);
}

} // namespace pylo::results
