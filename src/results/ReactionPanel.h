#pragma once

#include "reports/FindingSource.h"
#include "results/PanelBase.h"

#include <QString>

class QLabel;

namespace pylo::results {

// What the adverse-reaction panels of both review kinds share: the running
// number, the drug and the symptom line, the detail link, and the keys of
// the detail report.
class ReactionPanel : public PanelBase, public reports::ReactionFindingSource
{
    Q_OBJECT
    Q_PROPERTY(QString sNumber MEMBER sNumber)
    Q_PROPERTY(QString sDrugName MEMBER sDrugName)
    Q_PROPERTY(QString sSymptom MEMBER sSymptom)
    Q_PROPERTY(int iParam1 MEMBER iParam1)
    Q_PROPERTY(int iParam2 MEMBER iParam2)
    Q_PROPERTY(int iParam3 MEMBER iParam3)
    Q_PROPERTY(QString sParam1 MEMBER sParam1)
    Q_PROPERTY(QString sParam2 MEMBER sParam2)
    Q_PROPERTY(QString sParam3 MEMBER sParam3)

public:
    QString sNumber;
    QString sDrugName;
    QString sSymptom;
    int iParam1 = 0;
    int iParam2 = 0;
    int iParam3 = 0;
    QString sParam1;
    QString sParam2;
    QString sParam3;

    // The finding the panel shows, for its detail report and the summary print.
    engine::ReactionPanel reactionFinding() const override;

    // Shows the text followed by ".".
    void SetNumber(const QString& text);
    void SetDrug(const QString& text);
    void SetSymptom(const QString& text);

    // Null until the children are built.
    QLabel* lblDetailLink = nullptr;
    QLabel* lblNumber = nullptr;
    QLabel* lblDrugCaption = nullptr;
    QLabel* lblDrugValue = nullptr;
    QLabel* lblSymptomCaption = nullptr;
    QLabel* lblSymptomValue = nullptr;

protected:
    using PanelBase::PanelBase;

    static constexpr int kSymptomLeft = 102;

    // The link, the number, the drug line, and the symptom line at this top.
    void buildReactionChildren(int symptomTop);
    // Number, drug and symptom.
    void showTexts(bool show) override;
    // The symptom wraps: the patient's own words are read whole.
    int extraHeight(int width) const override;
};

} // namespace pylo::results
