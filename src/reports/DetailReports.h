#pragma once

#include "reports/ReportModel.h"

#include <QString>

namespace pylo::reports {

// The printed interaction report (drug-drug and drug-food alike). The texts
// come from the detail window; section texts are printed trimmed.
struct InteractionReportTexts
{
    QString drug1;
    QString drugClass1;
    QString drug2;
    QString drugClass2;
    QString rate;
    QString grade;
    QString doc;
    QString result;
    QString mechanism;
    QString management;
    QString discussion;
    QString literature;
};

class TfrmQrDDDetail
{
public:
    TfrmQrDDDetail(const InteractionReportTexts& texts, const QString& printDate);
    const ReportDefinition& qrpMain() const { return m_report; }

private:
    ReportDefinition m_report;
};

// The printed adverse-reaction report (single and group review alike).
struct ReactionReportTexts
{
    QString drug;
    QString parDrug; // blank in a single review: then not printed
    QString symptoms;
    QString related;
    QString discussion;
    QString literature;
};

class TfrmQrParDetail
{
public:
    TfrmQrParDetail(const ReactionReportTexts& texts, const QString& printDate);
    const ReportDefinition& qrpMain() const { return m_report; }
    // Whether "[曾有不良反应药物]" and the history drug are printed.
    bool parDrugPrinted() const { return m_parDrugPrinted; }

private:
    ReportDefinition m_report;
    bool m_parDrugPrinted = false;
};

// The printed duplicate-therapy report (group and single review alike).
struct DuplicateReportTexts
{
    QString drug1;
    QString drug2; // blank in a single review: then not printed
    QString kind; // "相同成分" or "同组药物"
    QString shared;
    QString rate;
    QString grade;
    QString doc;
    QString why;
    QString management;
    QString references;
};

class TfrmQrDupDetail
{
public:
    TfrmQrDupDetail(const DuplicateReportTexts& texts, const QString& printDate);
    const ReportDefinition& qrpMain() const { return m_report; }

private:
    ReportDefinition m_report;
};

} // namespace pylo::reports
