#pragma once

#include "engine/DuplicateDetail.h"
#include "reports/DetailWindow.h"

#include <array>

namespace pylo::reports {

// The duplicate-therapy report window: the two drugs (one in a single
// review), what they share, the grading, and the three texts all together
// and each on its tab.
class TfrmDrugDup : public DetailWindow
{
    Q_OBJECT

public:
    // The header labels every tab holds.
    struct Header
    {
        QLabel* drug1 = nullptr;
        QLabel* drug2 = nullptr;
        QLabel* kind = nullptr; // "相同成分：" or "同组药物："
        QLabel* shared = nullptr;
        QLabel* rateCaption = nullptr;
        QLabel* gradeCaption = nullptr;
        QLabel* docCaption = nullptr;
        QLabel* rate = nullptr;
        QLabel* grade = nullptr;
        QLabel* doc = nullptr;
    };

    TfrmDrugDup(QWidget* owner, bool preview);

    // Fills every tab's header, the memos and the caption; the grading's
    // codes colour the badges. Without a second drug (a single review) the
    // rows below the first drug move up.
    void fill(const engine::DuplicateDetail& detail, const engine::Grading& grading);

    void FormShow() override;
    void BitBtn1Click() override;

    const Header& header(int tab) const { return m_headers[static_cast<std::size_t>(tab)]; }

    QPlainTextEdit* rdtAllContent = nullptr;
    QPlainTextEdit* Memo1 = nullptr; // why it matters
    QPlainTextEdit* Memo2 = nullptr; // what to do
    QPlainTextEdit* Memo3 = nullptr; // references

private:
    std::array<Header, 4> m_headers {};
    engine::Grading m_grading;
    QString m_kind;
};

} // namespace pylo::reports
