/*
 * Turns the command line's record options into running record keeping. addRecordOptions registers
 * the options and their ranges; startRecords then checks how they combine, settles where the store
 * is, falling back on defaultRecordsPath, and tries to open it once. After that it builds the
 * writer, the service and the token guard around one shared function that opens the store.
 */
#include "RecordsSetup.h"

#include "FindingLevel.h"
#include "PostgresConnection.h"
#include "StoreTokenReplayGuard.h"
#include "data/ExePath.h"
#include "data/FileLocations.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace pylo::serve {

namespace {

constexpr const char* kProgram = "pylo-serve: ";

// An unset variable and an empty one both come back as "", so callers test with empty() alone; a
// std::string must not be built from getenv's null.
std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

void addRecordOptions(CLI::App& app, RecordOptions& options)
{
    app.add_option("--records", options.records,
                   "Where the record of every review goes: an SQLite file, postgresql://... for a PostgreSQL "
                   "store several instances share, or none (default: "
                       + std::string(kRecordsFileName)
                       + " beside the work files, or in the state directory when installed)");
    app.add_flag("--records-required", options.required,
                 "Answer 503 rather than answer a review whose record cannot be kept");
    // The range keeps 0 out, which would put the cutoff in RecordWriter::removeOld at the present
    // moment.
    app.add_option("--keep-days", options.keepDays, "Remove records older than this many days (default: keep all)")
        ->check(CLI::Range(1, 36500));
    // At least 1, since with a limit of 0 submit would turn every record away.
    app.add_option("--records-queue", options.queueLimit,
                   "Records that may wait for the store before they are lost (default 10000)")
        ->check(CLI::Range(std::size_t { 1 }, std::size_t { 10000000 }));
    app.add_option("--override-reasons", options.overrideReasonsFile,
                   "JSON file of the reasons a clinician may give for overriding a card: [{\"code\", \"display\"}]");
    app.add_option("--audit-token-file", options.auditTokenFile,
                   "File holding the bearer token the records, decision and stats routes need");
    app.add_option("--review-threshold", options.reviewThreshold,
                   "The lowest grade of a finding that makes a signed prescription wait for a pharmacist: 严重, "
                   "中等, 轻微 or 无报道 (every finding); prescriptions without one pass (default 中等)")
        ->check(CLI::IsMember({ "严重", "中等", "轻微", "无报道" }));
}

std::string defaultRecordsPath()
{
    const data::FileLocations locations = data::currentFileLocations(data::GetExePath(), {});
    std::filesystem::path directory;
    if (locations.inPlace) {
        directory = std::filesystem::path(locations.workDatabase).parent_path();
    } else if (const std::string unit = environmentValue("STATE_DIRECTORY"); !unit.empty()) {
        // "/var/lib/a:/var/lib/b" gives "/var/lib/a"; without a ':' find returns npos and substr
        // keeps the whole text.
        directory = unit.substr(0, unit.find(':')); // systemd lists several with ':'
    } else if (const std::string state = environmentValue("XDG_STATE_HOME"); !state.empty() && state.front() == '/') {
        // A relative XDG_STATE_HOME is passed over, as the XDG rules ask for absolute paths, and
        // the directory under HOME is used.
        directory = std::filesystem::path(state) / "pylo";
    } else {
        directory = std::filesystem::path(environmentValue("HOME")) / ".local/state/pylo";
    }
    return (directory / kRecordsFileName).string();
}

// Has three results: nullopt when the program must not start, the reason already written to err; a
// null pointer when records are switched off; else the running parts.
std::optional<std::unique_ptr<RecordKeeping>>
startRecords(const RecordOptions& options, const std::function<void(const std::string&)>& warn, std::ostream& err)
{
    if (options.records == "none") {
        if (options.required || options.keepDays || options.overrideReasonsFile) {
            err << kProgram << "--records-required, --keep-days and --override-reasons need records; "
                << "leave out --records none\n";
            return std::nullopt;
        }
        // An optional that holds a null pointer, so the caller can tell "no records wanted" from a
        // failure.
        return std::unique_ptr<RecordKeeping>();
    }
    RecordSettings settings;
    settings.required = options.required;
    // A grade that levelOfGrade does not know leaves the threshold RecordSettings starts with.
    settings.reviewThreshold = levelOfGrade(options.reviewThreshold).value_or(settings.reviewThreshold);
    if (options.overrideReasonsFile) {
        std::string problem;
        if (!readOverrideReasons(*options.overrideReasonsFile, settings.overrideReasons, problem)) {
            err << kProgram << problem << '\n';
            return std::nullopt;
        }
    }
    std::string url = options.records.empty() ? defaultRecordsPath() : options.records;
    if (!isPostgresUrl(url)) {
        std::string problem;
        // Drops the seven characters of the prefix: "sqlite:/a/b.db" gives "/a/b.db". This path
        // serves the directory and its message; openRecordStore gets the url whole.
        const std::string path = url.starts_with("sqlite:") ? url.substr(7) : url;
        // The directory is made for the default path alone, not for a path given with --records.
        if (options.records.empty() && !data::makeParentDirectory(path, problem)) {
            err << kProgram << "cannot make the directory of the record file " << path << ": " << problem << '\n';
            return std::nullopt;
        }
    }
    auto keeping = std::make_unique<RecordKeeping>();
    keeping->where = isPostgresUrl(url) ? withoutPassword(url) : url;
    // The store is tried once now: a file that cannot be written stops the start.
    try {
        // The opened store is dropped at once, but opening it has already migrated the schema. An
        // SQLite failure ends the start, while an unreachable PostgreSQL store gives a warning, as
        // the writer keeps trying.
        openRecordStore(url);
    } catch (const StoreError& e) {
        if (!isPostgresUrl(url)) {
            err << kProgram << e.what() << " (give --records another file, or --records none)\n";
            return std::nullopt;
        }
        warn(std::string("the record store is out of reach; reviews are answered and their records wait for it: ")
             + e.what());
    }
    WriterSettings writerSettings;
    writerSettings.queueLimit = options.queueLimit;
    writerSettings.keepDays = options.keepDays;
    writerSettings.warn = warn;
    // Captures url by copy because the function outlives this call, kept by the writer, and it
    // makes a new connection each time: a RecordStore is not for two threads at once.
    const auto open = [url] {
        return openRecordStore(url);
    };
    // The writer comes first, as the service is given a reference to it; its thread starts here.
    keeping->writer = std::make_unique<RecordWriter>(open, writerSettings);
    keeping->service = std::make_unique<RecordService>(*keeping->writer, open, settings);
    keeping->open = open;
    keeping->usedTokens = std::make_shared<StoreTokenReplayGuard>(open);
    return keeping;
}

} // namespace pylo::serve
