#include "LoadedReference.h"

#include "FileDigest.h"
#include "data/DataError.h"
#include "data/ReferenceSchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

namespace pylo::serve {

namespace {

std::string isoUtc(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::vector<std::pair<std::string, std::int64_t>> countRows(const std::string& path)
{
    std::vector<std::pair<std::string, std::int64_t>> counts;
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        for (const auto& table : data::referenceTables()) {
            const std::string name(table.name);
            SQLite::Statement count(db, "SELECT COUNT(*) FROM \"" + name + "\"");
            count.executeStep();
            counts.emplace_back(name, count.getColumn(0).getInt64());
        }
    } catch (const SQLite::Exception& e) {
        throw data::DataError("reference database " + path + ": cannot count its rows: " + e.what());
    }
    return counts;
}

DatabaseFacts factsOf(const std::string& path)
{
    DatabaseFacts facts;
    facts.path = std::filesystem::absolute(path).string();
    std::error_code ec;
    facts.size = std::filesystem::file_size(path, ec);
    const auto written = std::filesystem::last_write_time(path, ec);
    if (!ec) {
        facts.modified = isoUtc(std::chrono::file_clock::to_sys(written));
    }
    facts.rowCounts = countRows(path);
    facts.sha256 = fileSha256(path);
    facts.loadedAt = utcNow();
    return facts;
}

} // namespace

std::string utcNow()
{
    return isoUtc(std::chrono::system_clock::now());
}

LoadedReference::LoadedReference(const std::string& path, unsigned connections)
    : m_first(std::make_unique<screen::ScreeningSession>(path, engine::ScreeningTables::Texts::InMemory))
    , m_dictionary(data::DrugNameDictionary::load(m_first->database()))
    , m_facts(factsOf(path))
{
    for (const auto& row : m_dictionary.rows()) {
        auto& codes = m_codesByName[row.drugname];
        if (std::find(codes.begin(), codes.end(), row.drugcode1) == codes.end()) {
            codes.push_back(row.drugcode1);
        }
        if (row.needkind == "C") {
            m_chineseNames.try_emplace(row.drugcode1, row.drugname);
        }
    }
    const auto tables = m_first->tables();
    m_idle.push_back(std::move(m_first));
    for (unsigned c = 1; c < connections; ++c) {
        m_idle.push_back(std::make_unique<screen::ScreeningSession>(path, tables));
    }
}

std::vector<std::int32_t> LoadedReference::codesNamed(const std::string& name) const
{
    const auto found = m_codesByName.find(name);
    return found == m_codesByName.end() ? std::vector<std::int32_t> {} : found->second;
}

std::optional<std::string> LoadedReference::chineseName(std::int32_t drugCode) const
{
    const auto found = m_chineseNames.find(drugCode);
    return found == m_chineseNames.end() ? std::nullopt : std::optional(found->second);
}

LoadedReference::Lease LoadedReference::borrow() const
{
    std::unique_lock lock(m_idleMutex);
    m_idleAgain.wait(lock, [this] { return !m_idle.empty(); });
    auto session = std::move(m_idle.back());
    m_idle.pop_back();
    return Lease(*this, std::move(session));
}

LoadedReference::Lease::Lease(const LoadedReference& owner, std::unique_ptr<screen::ScreeningSession> session)
    : m_owner(owner)
    , m_session(std::move(session))
{
}

LoadedReference::Lease::~Lease()
{
    if (m_session) {
        {
            const std::lock_guard lock(m_owner.m_idleMutex);
            m_owner.m_idle.push_back(std::move(m_session));
        }
        m_owner.m_idleAgain.notify_one();
    }
}

} // namespace pylo::serve
