/*
 * Opens a reference database for screening and fills in the drug names a request left out. One
 * constructor loads the tables from the file; the other takes tables already loaded and adds just
 * a connection and its screening data. Names are filled for the prescription first, then for the
 * history, and the first code without a name ends the work.
 */
#include "ScreeningSession.h"

namespace pylo::screen {

namespace {

// names, given and items run in parallel, so an index valid in names must be valid in the other
// two. The problem counts from 0, as in "history[2]: drug code 5 has no name".
std::optional<std::string> fillNames(data::ReferenceDatabase& db, std::vector<std::string>& names,
                                     const std::vector<bool>& given, const auto& items, const char* list)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (given[i]) {
            continue;
        }
        auto name = db.firstDrugName(items[i].drugCode, "C");
        if (!name) {
            return std::string(list) + "[" + std::to_string(i) + "]: drug code " + std::to_string(items[i].drugCode)
                + " has no name of kind C in the drug-name dictionary; give its \"drugname\"";
        }
        names[i] = *name;
    }
    return std::nullopt;
}

} // namespace

// Members are built in the order the class declares them: the tables load from m_db, and m_data
// refers to both, so changing that order would use a pointer not yet set.
ScreeningSession::ScreeningSession(const std::string& path, engine::ScreeningTables::Texts texts)
    : m_db(std::make_unique<data::ReferenceDatabase>(path))
    , m_tables(std::make_shared<const engine::ScreeningTables>(engine::ScreeningTables::load(*m_db, texts)))
    , m_data(std::make_unique<engine::IndexedScreeningData>(*m_db, *m_tables))
{
}

ScreeningSession::ScreeningSession(const std::string& path, std::shared_ptr<const engine::ScreeningTables> tables)
    : m_db(std::make_unique<data::ReferenceDatabase>(path))
    , m_tables(std::move(tables))
    , m_data(std::make_unique<engine::IndexedScreeningData>(*m_db, *m_tables))
{
}

std::optional<std::string> ScreeningSession::fillMissingNames(GroupRequest& request)
{
    auto& input = request.input;
    if (auto problem = fillNames(*m_db, input.prescriptionNames, request.prescriptionNameGiven, input.prescription,
                                 "prescription")) {
        // Names filled before the problem stay in the request.
        return problem;
    }
    return fillNames(*m_db, input.historyNames, request.historyNameGiven, input.history, "history");
}

} // namespace pylo::screen
