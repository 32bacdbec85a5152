#pragma once

#include "RecordService.h"
#include "RecordWriter.h"
#include "TokenReplayGuard.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace pylo::serve {

inline constexpr const char* kRecordsFileName = "pylo-records.sqlite";

struct RecordOptions
{
    std::string records; // empty: the default file
    bool required = false;
    std::optional<int> keepDays;
    std::size_t queueLimit = 10000;
    std::optional<std::string> overrideReasonsFile;
    std::optional<std::string> auditTokenFile;
    std::string reviewThreshold = "中等"; // the lowest grade that makes a prescription wait for a pharmacist
};

void addRecordOptions(CLI::App& app, RecordOptions& options);

// Where the records go by default: beside the work files when the program
// runs in place; else the unit's state directory ($STATE_DIRECTORY), the
// user's ($XDG_STATE_HOME/pylo/) or ~/.local/state/pylo/.
std::string defaultRecordsPath();

// The writer and the routes of the records, while the service runs.
struct RecordKeeping
{
    std::unique_ptr<RecordWriter> writer;
    std::unique_ptr<RecordService> service;
    std::function<std::unique_ptr<RecordStore>()> open; // a new connection to the store
    // The signed tokens accepted, shared by every instance of the store.
    std::shared_ptr<TokenReplayGuard> usedTokens;
    std::string where; // for messages, without any password
};

// Opens the store the options name, or nothing with --records none. An SQLite
// file that cannot be written ends the start (nullopt, with the message on
// `err`); a PostgreSQL server out of reach does not: the records wait for it.
// `warn` takes the writer's notes.
std::optional<std::unique_ptr<RecordKeeping>>
startRecords(const RecordOptions& options, const std::function<void(const std::string&)>& warn, std::ostream& err);

} // namespace pylo::serve
