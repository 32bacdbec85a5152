#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

class WorkDatabase;

// One staged drug-drug, drug-food or duplicate-therapy finding (tmp_ddprt,
// tmp_dfprt, tmp_dupprt).
struct InteractionPrintRow
{
    std::string sdrug;
    std::string srate;
    std::string sgrade;
    std::string sdoc;
    std::string scontent;
    bool operator==(const InteractionPrintRow&) const = default;
};

// One staged adverse-reaction finding (tmp_parprt).
struct ReactionPrintRow
{
    std::string sdrug;
    std::string spardrug;
    std::string ssymptom;
    bool operator==(const ReactionPrintRow&) const = default;
};

// The rows a summary report prints, section by section, in table order.
struct PrintRows
{
    std::vector<InteractionPrintRow> drugDrug;
    std::vector<InteractionPrintRow> drugFood;
    std::vector<ReactionPrintRow> reactions;
    std::vector<InteractionPrintRow> duplicates;
    bool operator==(const PrintRows&) const = default;
};

// The print staging tables of the work database. Every statement runs in a
// transaction of its own; one that fails is rolled back and reported as false,
// so that the print goes on without that row.
class PrintStaging
{
public:
    explicit PrintStaging(WorkDatabase& work);

    // Empties one of tmp_ddprt, tmp_dfprt, tmp_parprt, tmp_dupprt (any letter case); false
    // for any other name or when the delete fails.
    bool ClearPrintTable(std::string_view name);
    bool StageDDRow(const InteractionPrintRow& row);
    bool StageDFRow(const InteractionPrintRow& row);
    bool StageParRow(const ReactionPrintRow& row);
    bool StageDupRow(const InteractionPrintRow& row);

    // The staged rows in insertion order. Throws DataError when a table
    // cannot be read.
    PrintRows readRows();

private:
    bool run(const std::string& statement, const std::vector<std::string>& values);

    WorkDatabase& m_work;
};

} // namespace pylo::data
