#pragma once

#include "engine/Grading.h"
#include "reports/FindingSource.h"
#include "results/PanelBase.h"

#include <QString>

class QLabel;
class QFrame;
class QPlainTextEdit;

namespace pylo::results {

// One drug-drug or drug-food finding: its numbered title, the three grading
// texts coloured by value, the warning text, and the keys of its detail report.
class TNewPanel : public PanelBase, public reports::InteractionFindingSource
{
    Q_OBJECT
    Q_PROPERTY(QString sDrugName MEMBER sDrugName)
    Q_PROPERTY(QString sRate MEMBER sRate)
    Q_PROPERTY(QString sGrade MEMBER sGrade)
    Q_PROPERTY(QString sDoc MEMBER sDoc)
    Q_PROPERTY(QString sContent MEMBER sContent)
    Q_PROPERTY(int iParam1 MEMBER iParam1)
    Q_PROPERTY(int iParam2 MEMBER iParam2)
    Q_PROPERTY(int iParam3 MEMBER iParam3)
    Q_PROPERTY(QString sParam1 MEMBER sParam1)
    Q_PROPERTY(QString sParam2 MEMBER sParam2)
    Q_PROPERTY(QString sParam3 MEMBER sParam3)

public:
    explicit TNewPanel(QWidget* parent = nullptr, Children children = Children::Now);

    // Stored values: the screen changes only at MyVisible(true).
    QString sDrugName;
    QString sRate;
    QString sGrade;
    QString sDoc;
    // The codes of sRate, sGrade and sDoc: they choose the badges' colours.
    engine::Grading grading;
    QString sContent;
    int iParam1 = 0;
    int iParam2 = 0;
    int iParam3 = 0;
    QString sParam1;
    QString sParam2;
    QString sParam3;

    // The finding the panel shows, for its detail report and the summary print.
    engine::InteractionPanel interactionFinding() const override;

    void SetDrugName(const QString& text);
    // Each grading text stands on the badge of its code in grading.
    void SetRate(const QString& text);
    void SetGrade(const QString& text);
    void SetDocLevel(const QString& text);
    void SetContent(const QString& text);
    // The badge of a colour code: an engine::Onset, Severity or Documentation value.
    bool SetRateColor(int code);
    bool SetGradeColor(int code);
    bool SetDocColor(int code);

    // Null until the children are built.
    QLabel* lblDetailLink = nullptr;
    QLabel* lblPairName = nullptr;
    QLabel* lblRateCaption = nullptr;
    QLabel* lblGradeCaption = nullptr;
    QLabel* lblDocCaption = nullptr;
    QLabel* lblRateValue = nullptr;
    QLabel* lblGradeValue = nullptr;
    QLabel* lblDocValue = nullptr;
    QFrame* sbxContent = nullptr;
    QPlainTextEdit* mmoContent = nullptr;

protected:
    void buildChildren() override;
    void showTexts(bool show) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentWidth() const;
    // The warning text's place in its box, after its indent.
    void placeContent();

    int m_contentIndent = 0;
};

} // namespace pylo::results
