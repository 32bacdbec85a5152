#include "ScreenCommand.h"

#include "ReviewJson.h"
#include "ReviewRequest.h"
#include "data/DataError.h"
#include "data/ErrorLog.h"
#include "data/ExePath.h"
#include "data/ReferenceDatabase.h"
#include "engine/ReviewBuilder.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

namespace pylo::screen {

namespace {

// A review window refuses lists this long; so does the screener.
constexpr std::size_t kMaxPrescriptionItems = 2499;
constexpr std::size_t kMaxHistoryItems = 1999;
constexpr const char* kTooManyDrugs = "实在太多药了！";
constexpr const char* kProgram = "pylo-screen: ";

struct Options
{
    std::string dataDirectory;
    std::string inputFile;
    std::int32_t drugCode = 0;
    std::optional<std::string> drugName;
    std::int32_t docLevel = kDefaultDocLevel;
};

std::string resolveDataDirectory(const Options& options, const ScreenPlaces& places)
{
    if (!options.dataDirectory.empty()) {
        return options.dataDirectory;
    }
    // The directory is looked for as "data", then "Data".
    std::error_code ec;
    const std::string lower = places.exeDirectory + "data";
    const std::string upper = places.exeDirectory + "Data";
    if (!std::filesystem::is_directory(lower, ec) && std::filesystem::is_directory(upper, ec)) {
        return upper;
    }
    return lower;
}

std::unique_ptr<data::ReferenceDatabase> openDatabase(const Options& options, const ScreenPlaces& places,
                                                      std::ostream& err)
{
    const std::filesystem::path file = std::filesystem::path(resolveDataDirectory(options, places)) / "pylo.sqlite";
    try {
        return std::make_unique<data::ReferenceDatabase>(file.string());
    } catch (const data::DataError& e) {
        err << kProgram << e.what() << '\n';
        return nullptr;
    }
}

bool readInput(const Options& options, std::istream& in, std::string& text, std::ostream& err)
{
    if (options.inputFile.empty() || options.inputFile == "-") {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream file(options.inputFile, std::ios::binary);
    if (!file) {
        err << kProgram << "cannot read the input file " << options.inputFile << '\n';
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Fills in the names not given: the first name of kind C of the code.
bool fillMissingNames(data::ReferenceDatabase& db, std::vector<std::string>& names, const std::vector<bool>& given,
                      const std::vector<std::int32_t>& codes, const char* list, std::ostream& err)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (given[i]) {
            continue;
        }
        auto name = db.firstDrugName(codes[i], "C");
        if (!name) {
            err << kProgram << list << "[" << i << "]: drug code " << codes[i]
                << " has no name of kind C in the drug-name dictionary; give its \"drugname\"\n";
            return false;
        }
        names[i] = *name;
    }
    return true;
}

void logError(const std::string& message, const ScreenPlaces& places, std::ostream& err)
{
    switch (data::appendErrorLog(message, places.errorLogPath)) {
    case data::ErrorLogOutcome::Written:
        break;
    case data::ErrorLogOutcome::OpenFailed:
        err << kProgram << "the error log " << places.errorLogPath << " could not be opened; the error was: " << message
            << '\n';
        break;
    case data::ErrorLogOutcome::WriteFailed:
        err << kProgram << "the error log " << places.errorLogPath
            << " could not be written; the error was: " << message << '\n';
        break;
    }
}

int printReview(const engine::Review& review, const ScreenPlaces& places, ScreenStreams streams)
{
    streams.out << reviewToJson(review).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    if (review.error) {
        streams.err << kProgram << "the review failed: " << *review.error << '\n';
        logError(*review.error, places, streams.err);
        return kExitReviewFailed;
    }
    return kExitOk;
}

// Failures of the text lookups after the kernel end the review.
template<typename Run> int guardedReview(const ScreenPlaces& places, ScreenStreams streams, Run run)
{
    try {
        return printReview(run(), places, streams);
    } catch (const data::DataError& e) {
        streams.err << kProgram << "the review failed: " << e.what() << '\n';
        logError(e.what(), places, streams.err);
        return kExitReviewFailed;
    }
}

int runGroup(const Options& options, const ScreenPlaces& places, ScreenStreams streams)
{
    std::string text;
    if (!readInput(options, streams.in, text, streams.err)) {
        return kExitBadInput;
    }
    std::string problem;
    auto request = parseGroupRequest(text, problem);
    if (!request) {
        streams.err << kProgram << problem << '\n';
        return kExitBadInput;
    }
    auto& input = request->input;
    if (input.prescription.size() > kMaxPrescriptionItems || input.history.size() > kMaxHistoryItems) {
        streams.err << kTooManyDrugs << '\n';
        return kExitBadInput;
    }
    auto db = openDatabase(options, places, streams.err);
    if (!db) {
        return kExitDatabaseUnavailable;
    }
    std::vector<std::int32_t> prescriptionCodes;
    for (const auto& item : input.prescription) {
        prescriptionCodes.push_back(item.drugCode);
    }
    std::vector<std::int32_t> historyCodes;
    for (const auto& item : input.history) {
        historyCodes.push_back(item.drugCode);
    }
    try {
        if (!fillMissingNames(*db, input.prescriptionNames, request->prescriptionNameGiven, prescriptionCodes,
                              "prescription", streams.err)
            || !fillMissingNames(*db, input.historyNames, request->historyNameGiven, historyCodes, "history",
                                 streams.err)) {
            return kExitBadInput;
        }
    } catch (const data::DataError& e) {
        streams.err << kProgram << e.what() << '\n';
        return kExitDatabaseUnavailable;
    }
    return guardedReview(places, streams, [&] { return engine::GroupCheck(*db, input, request->docLevel); });
}

int runSingle(const Options& options, const ScreenPlaces& places, ScreenStreams streams)
{
    if (!isValidDocLevel(options.docLevel)) {
        streams.err << kProgram << "--doc-level must be 1 ... 5 (5 the strictest), not " << options.docLevel << '\n';
        return kExitBadInput;
    }
    auto db = openDatabase(options, places, streams.err);
    if (!db) {
        return kExitDatabaseUnavailable;
    }
    std::string name;
    if (options.drugName) {
        name = *options.drugName;
    } else {
        try {
            std::vector<std::string> names(1);
            if (!fillMissingNames(*db, names, { false }, { options.drugCode }, "--code", streams.err)) {
                return kExitBadInput;
            }
            name = names.front();
        } catch (const data::DataError& e) {
            streams.err << kProgram << e.what() << '\n';
            return kExitDatabaseUnavailable;
        }
    }
    return guardedReview(places, streams,
                         [&] { return engine::Single(*db, options.drugCode, name, options.docLevel); });
}

} // namespace

ScreenPlaces defaultScreenPlaces()
{
    return { data::GetExePath(), data::kErrorLogFileName };
}

int runScreenCommand(int argc, const char* const* argv, ScreenStreams streams, const ScreenPlaces& places)
{
    Options options;
    CLI::App app("Screens a prescription against the reference database and prints the findings as JSON.",
                 "pylo-screen");
    app.add_option("--data", options.dataDirectory,
                   "Directory holding pylo.sqlite (default: the data directory beside the program)");
    app.require_subcommand(1);

    CLI::App* group = app.add_subcommand("group", "Group review of a prescription read as JSON");
    group->add_option("--input", options.inputFile, "JSON file of the review (default: standard input)");

    CLI::App* single = app.add_subcommand("single", "Single review of one drug");
    single->add_option("--code", options.drugCode, "Drug code (drugcode1)")->required();
    single->add_option("--name", options.drugName, "Name shown for the drug (default: its first Chinese name)");
    single->add_option("--doc-level", options.docLevel, "Documentation level 1 ... 5, 5 the strictest (default 3)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::ParseError& e) {
        streams.err << kProgram << e.what() << " (see pylo-screen --help)\n";
        return kExitBadInput;
    }

    if (group->parsed()) {
        return runGroup(options, places, streams);
    }
    return runSingle(options, places, streams);
}

} // namespace pylo::screen
