#pragma once

#include "data/PrintStaging.h"
#include "reports/ReportModel.h"

#include <QString>

namespace pylo::reports {

// The summary report of a review: page header, title with the documentation
// level, the drug-drug, drug-food, adverse-reaction and duplicate-therapy
// sections (a header with its count, then one block per staged row, or a line
// saying nothing was found), page footer. A rows band prints only when its
// count is above 0.
class SummaryReport
{
public:
    const ReportDefinition& qrpMain() const { return m_report; }
    bool sub1Enabled() const { return m_sub1; }
    bool sub2Enabled() const { return m_sub2; }
    bool sub3Enabled() const { return m_sub3; }
    bool sub4Enabled() const { return m_sub4; }

protected:
    enum class Kind
    {
        Group,
        Single
    };
    // A single review's header names the drug reviewed, when it is given.
    SummaryReport(Kind kind, int ddCount, int dfCount, int parCount, const QString& levelName,
                  const data::PrintRows& rows, const QString& printDate, const QString& reviewedDrug, int dupCount);

private:
    ReportDefinition m_report;
    bool m_sub1 = false;
    bool m_sub2 = false;
    bool m_sub3 = false;
    bool m_sub4 = false;
};

// After a group review: the four sections are printed whatever the rows.
class TfrmQrSmryMx : public SummaryReport
{
public:
    TfrmQrSmryMx(int ddCount, int dfCount, int parCount, const QString& levelName, const data::PrintRows& rows,
                 const QString& printDate, int dupCount = 0);
};

// After a single review: the same four sections, so that a drug with food,
// reaction or duplicate-therapy findings only is printed as the screen shows it.
class TfrmQrSmrySgl : public SummaryReport
{
public:
    TfrmQrSmrySgl(int ddCount, int dfCount, int parCount, const QString& levelName, const data::PrintRows& rows,
                  const QString& printDate, const QString& reviewedDrug = {}, int dupCount = 0);
};

} // namespace pylo::reports

namespace pylo::engine {
struct Review;
}

namespace pylo::reports {

// The summary report of a review as the result window's print button makes
// it, built straight from the review's panels; for reports without a window.
ReportDefinition summaryReportOf(const engine::Review& review, const QString& printDate);

} // namespace pylo::reports
