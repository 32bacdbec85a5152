#include "results/NewParZPanel.h"

#include <QLabel>

namespace pylo::results {

TNewParZPanel::TNewParZPanel(QWidget* parent, Children children)
    : PanelBase(parent, 60)
{
    setCursor(Qt::PointingHandCursor);
    if (children == Children::Now) {
        ensureChildren();
    }
}

void TNewParZPanel::buildChildren()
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
    lblParDrugCaption = addLabel("lblParDrugCaption", 54, 24, 131, QStringLiteral("曾有不良反应的药物："), &bold);
    setTextColour(lblParDrugCaption, clWindowText());
    lblParDrugValue = addLabel("lblParDrugValue", 186, 24, 36, QStringLiteral("地高新"), nullptr);
    lblSymptomCaption = addLabel("lblSymptomCaption", 54, 42, 40, QStringLiteral("症状："), &bold);
    setTextColour(lblSymptomCaption, clWindowText());
    lblSymptomValue = addLabel("lblSymptomValue", 102, 42, 24, QStringLiteral("头痛"), &regular);
    setTextColour(lblSymptomValue, clRed);
    lblSymptomValue->setCursor(cursor());

    for (QLabel* label : { lblNumber, lblDrugCaption, lblDrugValue, lblParDrugCaption, lblParDrugValue,
                           lblSymptomCaption, lblSymptomValue }) {
        wireDblClick(label);
    }
}

void TNewParZPanel::showTexts(bool show)
{
    SetNumber(show ? sNumber : QString());
    SetDrug(show ? sDrugName : QString());
    SetParDrug(show ? sParDrugName : QString());
    SetSymptom(show ? sSymptom : QString());
}

void TNewParZPanel::SetNumber(const QString& text)
{
    ensureChildren();
    showText(lblNumber, text + QLatin1Char('.'));
    keepNumberClear(lblNumber);
}

void TNewParZPanel::SetDrug(const QString& text)
{
    ensureChildren();
    showText(lblDrugValue, text);
}

void TNewParZPanel::SetParDrug(const QString& text)
{
    ensureChildren();
    showText(lblParDrugValue, text);
}

void TNewParZPanel::SetSymptom(const QString& text)
{
    ensureChildren();
    showText(lblSymptomValue, text);
}

} // namespace pylo::results
