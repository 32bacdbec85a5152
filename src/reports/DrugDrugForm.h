#pragma once

#include "engine/DetailTexts.h"
#include "reports/DetailWindow.h"

#include <array>

namespace pylo::reports {

// The interaction report window: both parties with their classes, the
// grading, and the five reference texts all together and each on its tab.
class TfrmDrugDrug : public DetailWindow
{
    Q_OBJECT

public:
    // The roles of the ten header labels every tab holds.
    enum Role
    {
        Drug1Title,
        Drug1,
        Drug2Title,
        Drug2,
        RateCaption,
        Rate,
        GradeCaption,
        Grade,
        DocCaption,
        DocLevel,
        RoleCount
    };

    TfrmDrugDrug(QWidget* owner, bool preview);

    // Fills tab 1's header, the memos and the caption from the report texts.
    void fill(const engine::InteractionDetail& detail, engine::InteractionPartner partner);

    void FormShow() override;
    void BitBtn1Click() override;

    // The header label of a role on a tab (0 … 5).
    QLabel* headerLabel(int tab, Role role) const { return m_labels[tab][role]; }

    QLabel* lblDrug1Title;
    QLabel* lblDrug1;
    QLabel* lblDrug2Title;
    QLabel* lblDrug2;
    QLabel* lblRate;
    QLabel* lblGrade;
    QLabel* lblDocLevel;
    QPlainTextEdit* rdtAllContent;
    std::array<QPlainTextEdit*, 5> Memo; // Memo1 … Memo5

private:
    std::array<std::array<QLabel*, RoleCount>, 6> m_labels {};
    // The codes of the grading texts: the colours of their badges.
    engine::Grading m_grading;
};

} // namespace pylo::reports
