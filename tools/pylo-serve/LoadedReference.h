#pragma once

#include "ScreeningSession.h"
#include "data/DrugNameDictionary.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pylo::serve {

// What the service tells about the reference database it serves.
struct DatabaseFacts
{
    std::string path;
    std::uintmax_t size = 0;
    std::string modified; // UTC, ISO 8601
    std::vector<std::pair<std::string, std::int64_t>> rowCounts; // by table, in schema order
    std::string loadedAt; // UTC, ISO 8601
    std::string sha256; // of the file's bytes when it was loaded
};

// One reference database loaded for serving: the screening tables and the
// drug-name dictionary held in memory, and a connection per thread that is
// reviewing on it. Immutable once loaded, apart from the pool of connections;
// a reload builds a new one beside it.
class LoadedReference
{
public:
    // Opens and loads the file, with a connection for each of `connections`
    // reviews that may run at once. Throws DataError.
    LoadedReference(const std::string& path, unsigned connections);

    const DatabaseFacts& facts() const { return m_facts; }
    const data::DrugNameDictionary& dictionary() const { return m_dictionary; }

    // The drug codes whose dictionary names (any kind) are exactly this text.
    std::vector<std::int32_t> codesNamed(const std::string& name) const;
    // The first name of kind C of a code, when the dictionary has one.
    std::optional<std::string> chineseName(std::int32_t drugCode) const;

    // A connection of its own for the calling thread while the lease lives.
    class Lease
    {
    public:
        Lease(const LoadedReference& owner, std::unique_ptr<screen::ScreeningSession> session);
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        screen::ScreeningSession& session() { return *m_session; }

    private:
        const LoadedReference& m_owner;
        std::unique_ptr<screen::ScreeningSession> m_session;
    };
    // Waits for an idle connection. They are all opened when the file is
    // loaded, so that a file put in its place later is never read with
    // tables loaded from this one.
    Lease borrow() const;

private:
    std::unique_ptr<screen::ScreeningSession> m_first; // loads the tables, then joins the idle ones
    data::DrugNameDictionary m_dictionary;
    std::unordered_map<std::string, std::vector<std::int32_t>> m_codesByName;
    std::unordered_map<std::int32_t, std::string> m_chineseNames;
    DatabaseFacts m_facts;

    mutable std::mutex m_idleMutex;
    mutable std::condition_variable m_idleAgain;
    mutable std::vector<std::unique_ptr<screen::ScreeningSession>> m_idle;
};

// The current time in UTC, ISO 8601 to the second.
std::string utcNow();

} // namespace pylo::serve
