#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {

class WorkDatabase;

// What a drug gets when it enters a list: all symptoms, all routes.
inline constexpr std::string_view kAllSymptomsCode = "111111";
inline constexpr std::string_view kAllSymptomsText = "全部/未知";
inline constexpr std::int32_t kAllRoutesCode = 7;
inline constexpr std::string_view kAllRoutesText = "未知/所有-ALL";

// A row of the adverse-reaction history list tmp_par; `rowid` marks it.
struct HistoryRow
{
    std::int64_t rowid = 0;
    std::int32_t drugcode1 = 0;
    std::string drugname;
    std::string sParID;
    std::string spar;
    std::string sotherpar;
};

// A row of the prescription list tmp_inte.
struct PrescriptionRow
{
    std::int64_t rowid = 0;
    std::int32_t drugcode1 = 0;
    std::string drugname;
    std::int32_t iroute = 0;
    std::string sroute;
};

enum class DrugList
{
    History, // tmp_par
    Prescription // tmp_inte
};

// The two lists of a review as rows of the work tables, in the order they
// were appended. Every failure throws DataError with a message naming the
// table and the database's reason; a failed write leaves the table as it was.
class DrugListTables
{
public:
    explicit DrugListTables(WorkDatabase& database);

    std::vector<HistoryRow> historyRows();
    std::vector<PrescriptionRow> prescriptionRows();
    std::int64_t rowCount(DrugList list);

    // Whether the history list holds the name, letters compared without regard to case.
    bool historyHasName(std::string_view name);

    // Appends a drug with the values a new row starts with; returns its rowid.
    std::int64_t appendHistory(std::int32_t drugcode1, std::string_view drugname);
    std::int64_t appendPrescription(std::int32_t drugcode1, std::string_view drugname);

    void deleteRow(DrugList list, std::int64_t rowid);
    void clear(DrugList list);

    void setSymptoms(std::int64_t rowid, std::string_view sParID, std::string_view spar, std::string_view sotherpar);
    void setRoute(std::int64_t rowid, std::int32_t iroute, std::string_view sroute);

private:
    WorkDatabase& m_database;
};

// The symptom text of the history list for a six-character code: the short
// names of the positions holding '1', joined by ";", or "全部/未知" for "111111".
// With `otherText`, the other reaction is shown as the words the user typed.
std::string symptomListText(std::string_view sParID, std::string_view otherText = {});

} // namespace pylo::data
