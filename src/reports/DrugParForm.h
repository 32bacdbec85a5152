#pragma once

#include "engine/DetailTexts.h"
#include "reports/DetailWindow.h"

#include <array>

namespace pylo::reports {

// The adverse-reaction report window: the drug (and in a group review the
// history drug), the symptoms, the structurally related drugs and the
// discussion and literature, all together and each on its tab.
class ReactionDetailWindow : public DetailWindow
{
    Q_OBJECT

public:
    void fill(const engine::ReactionDetail& detail);
    void FormShow() override;
    void BitBtn1Click() override;

    QLabel* lblRcDrug = nullptr;
    QLabel* lblParDrug = nullptr; // group review only
    QPlainTextEdit* mmSymptom = nullptr;
    QPlainTextEdit* rdtAllContent = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* Memo5 = nullptr;
    QPlainTextEdit* Memo6 = nullptr;

    // The drug-name labels, history-drug labels and symptom memos of tabs 2 to 4.
    std::array<QLabel*, 3> drugCopies {};
    std::array<QLabel*, 3> parDrugCopies {};
    std::array<QPlainTextEdit*, 3> symptomCopies {};

protected:
    ReactionDetailWindow(QWidget* owner, bool preview, bool group);

private:
    bool m_group;
};

// The report of a group review's reaction panel.
class TfrmDrugPar : public ReactionDetailWindow
{
    Q_OBJECT

public:
    TfrmDrugPar(QWidget* owner, bool preview);
};

// The report of a single review's reaction panel.
class TfrmDrugSglPar : public ReactionDetailWindow
{
    Q_OBJECT

public:
    TfrmDrugSglPar(QWidget* owner, bool preview);
};

} // namespace pylo::reports
