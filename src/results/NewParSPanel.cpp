#include "results/NewParSPanel.h"

#include <QLabel>

namespace pylo::results {

TNewParSPanel::TNewParSPanel(QWidget* parent, Children children)
    : PanelBase(parent, 60)
{
    if (children == Children::Now) {
        ensureChildren();
    }
}

void TNewParSPanel::buildChildren()
{
    const QFont regular = houseFont(false);
    const QFont bold = houseFont(true);

    lblDetailLink = addLabel("lblDetailLink", 434, 6, 4, QStringLiteral("详细信息>>>"), &regular);
    lblDetailLink->setToolTip(QStringLiteral("点击查看详细信息"));
    wireClick(lblDetailLink);

    lblNumber = addLabel("lblNumber", 34, 6, 87, QStringLiteral("1. "), &bold);
    setTextColour(lblNumber, clWindowText());
    lblDrugCaption = addLabel("lblDrugCaption", 54, 6, 87, QStringLiteral("药物："), &bold);
    setTextColour(lblDrugCaption, clWindowText());
    lblDrugValue = addLabel("lblDrugValue", 102, 6, 40, QString(), &bold);
    setTextColour(lblDrugValue, clBlue);
    lblSymptomCaption = addLabel("lblSymptomCaption", 54, 24, 40, QStringLiteral("症状："), &bold);
    setTextColour(lblSymptomCaption, clWindowText());
    lblSymptomValue = addLabel("lblSymptomValue", 102, 24, 24, QStringLiteral("头痛"), &regular);
    setTextColour(lblSymptomValue, clRed);
    // The cursor the panel has when made, before the window gives it the hand.
    lblSymptomValue->setCursor(Qt::ArrowCursor);

    for (QLabel* label : { lblNumber, lblDrugCaption, lblDrugValue, lblSymptomCaption, lblSymptomValue }) {
        wireDblClick(label);
    }
}

void TNewParSPanel::showTexts(bool show)
{
    SetNumber(show ? sNumber : QString());
    SetDrug(show ? sDrugName : QString());
    SetSymptom(show ? sSymptom : QString());
}

void TNewParSPanel::SetNumber(const QString& text)
{
    ensureChildren();
    showText(lblNumber, text + QLatin1Char('.'));
    keepNumberClear(lblNumber);
}

void TNewParSPanel::SetDrug(const QString& text)
{
    ensureChildren();
    showText(lblDrugValue, text);
}

void TNewParSPanel::SetSymptom(const QString& text)
{
    ensureChildren();
    showText(lblSymptomValue, text);
}

} // namespace pylo::results
