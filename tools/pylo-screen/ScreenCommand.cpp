/*
 * Runs one pylo-screen command from its arguments to an exit status. runScreenCommand fills a
 * single Options and hands it to the function of the chosen subcommand, which writes JSON results
 * to the output stream and messages to the error stream. Group and single reviews pass through
 * guardedReview to printReview, so reference data that fails during the review still yields a
 * printed review with an error. A batch leaves the line-by-line work to runBatch and commits its
 * result file last, while a search loads just the name dictionary. Group, single and search
 * requests are checked before the database is opened, so a malformed one is reported even when the
 * database is missing.
 */
#include "ScreenCommand.h"

#include "BatchCommand.h"
#include "ResultFile.h"
#include "ReviewJson.h"
#include "ReviewRequest.h"
#include "ScreeningSession.h"
#include "SearchJson.h"
#include "data/DataError.h"
#include "data/ErrorLog.h"
#include "data/ExePath.h"
#include "data/FileLocations.h"
#include "data/PrintableText.h"
#include "data/ReferenceDatabase.h"
#include "engine/ReviewBuilder.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>

namespace pylo::screen {

namespace {

constexpr const char* kProgram = "pylo-screen: ";

// The subcommands share these fields: group and batch both fill inputFile, group and single both
// fill pdfFile. That works because exactly one subcommand is accepted per run. A field whose
// option was not given keeps its initial value.
struct Options
{
    std::string dataDirectory;
    std::string inputFile;
    std::string outputFile;
    std::string pdfFile;
    // Kept as text so that parseSingleRequest judges the code and words the message for a bad one.
    std::string drugCode;
    // Unset means the name is looked up by the drug code; a name that was given is used as it
    // stands.
    std::optional<std::string> drugName;
    // Wider than the 32-bit level of a review, so an oversized number reaches the range check of
    // parseSingleRequest unchanged instead of being cut to a valid-looking one.
    std::int64_t docLevel = kDefaultDocLevel;
    std::string searchKind = "pinyin";
    std::string searchMode = "prefix";
    std::int64_t searchLimit = 20;
    std::string searchText;
};

// A directory given with --data is taken as it is, with no fallback to the other places: "/srv/d"
// gives "/srv/d/pylo.sqlite" whether or not that file exists. A wrong path shows up when the
// database is opened.
std::string databasePath(const Options& options, const ScreenPlaces& places)
{
    std::string directory = options.dataDirectory;
    if (directory.empty()) {
        // "data", then "Data" beside the program, then the installed data directory.
        directory = data::currentFileLocations(places.exeDirectory, {}).dataDirectory;
    }
    return (std::filesystem::path(directory) / "pylo.sqlite").string();
}

// Returns null after reporting the failure, so callers just map null to kExitDatabaseUnavailable.
// Only DataError is turned into null; other exceptions pass through.
std::unique_ptr<ScreeningSession> openSession(const std::string& path, std::ostream& err,
                                              engine::ScreeningTables::Texts texts
                                              = engine::ScreeningTables::Texts::FromDatabase)
{
    try {
        return std::make_unique<ScreeningSession>(path, texts);
    } catch (const data::DataError& e) {
        err << kProgram << e.what() << '\n';
        return nullptr;
    }
}

// The message must not get lost: when the log cannot be opened or written, it goes to the error
// stream together with the reason. A failed log never changes the exit status.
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

bool readsStandardInput(const Options& options)
{
    return options.inputFile.empty() || options.inputFile == "-";
}

bool openInputFile(const std::string& path, std::ifstream& file, std::ostream& err)
{
    // The error_code overload keeps a path that cannot be examined from throwing; is_directory
    // then returns false and the open below reports the problem. Directories are tested first
    // because on some platforms opening one for reading succeeds and only the reads fail.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        err << kProgram << "the input file " << data::printableText(path) << " is a directory\n";
        return false;
    }
    // Binary mode keeps the bytes as they are in the file, without line-end translation.
    file.open(path, std::ios::binary);
    if (!file) {
        err << kProgram << "cannot read the input file " << data::printableText(path) << ": " << std::strerror(errno)
            << '\n';
        return false;
    }
    return true;
}

// Reads the text of one review; a text over the limit is refused without
// reading the rest of it.
bool readInput(const Options& options, std::istream& in, std::string& text, std::ostream& err)
{
    std::ifstream file;
    if (!readsStandardInput(options) && !openInputFile(options.inputFile, file, err)) {
        return false;
    }
    // readsStandardInput decides here as it did above, so the unopened file is never the source.
    std::istream& source = readsStandardInput(options) ? in : file;
    std::array<char, 64 * 1024> chunk {};
    text.clear();
    // The last read usually comes up short and sets the fail state, so its bytes are appended by
    // gcount before the loop condition is tested. With 64 KiB chunks and a 16 MiB limit, 256 full
    // chunks are still accepted; one more byte in the 257th is refused. At most one chunk beyond
    // the limit is held.
    do {
        source.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        text.append(chunk.data(), static_cast<std::size_t>(source.gcount()));
        if (text.size() > kMaxReviewInputBytes) {
            err << kProgram << tooLargeMessage("the review") << '\n';
            return false;
        }
    } while (source);
    // End of input also ends the loop but sets only the eof and fail bits; the bad bit marks a
    // real read error, after which the text may be incomplete.
    if (source.bad()) {
        err << kProgram << "cannot read the input\n";
        return false;
    }
    return true;
}

// Standard output that cannot be written (a full disk, a closed descriptor)
// fails the command: the results did not reach anyone.
bool outputWritten(std::ostream& out, std::ostream& err)
{
    // Buffered output may fail only when it is flushed, so the stream is tested after the flush.
    out.flush();
    if (!out) {
        err << kProgram << "cannot write the standard output\n";
        return false;
    }
    return true;
}

// Prints a review, and writes its summary report when asked; a failed review
// is also logged and reported, and gets no report.
int printReview(const engine::Review& review, const std::string& pdfFile, const ScreenPlaces& places,
                ScreenStreams streams)
{
    // The JSON is printed for a failed review too, so a reader of standard output always finds the
    // error in the result itself.
    streams.out << reviewToJson(review, true) << '\n';
    if (review.error) {
        streams.err << kProgram << "the review failed: " << data::printableText(*review.error) << '\n';
        logError(*review.error, places, streams.err);
    }
    // Tested after the error has been logged, so the log has it even when the output is lost. If
    // both fail, the status is that of the output, not kExitReviewFailed.
    if (!outputWritten(streams.out, streams.err)) {
        return kExitBadInput;
    }
    if (review.error) {
        return kExitReviewFailed;
    }
    if (!pdfFile.empty()) {
        // An empty string means the report was written; anything else is the reason it was not.
        // The JSON is already out by then, so a failed report changes the status but not the
        // printed result.
        const std::string problem = places.writeSummaryPdf(review, pdfFile);
        if (!problem.empty()) {
            streams.err << kProgram << "cannot write the report " << data::printableText(pdfFile) << ": " << problem
                        << '\n';
            return kExitBadInput;
        }
    }
    return kExitOk;
}

// Failures of the reference data after the kernel end the review as a failed
// review: printed with its error, logged, status 4.
template<typename Run>
int guardedReview(engine::CheckKind kind, std::int32_t docLevel, const Options& options, const ScreenPlaces& places,
                  ScreenStreams streams, Run run)
{
    engine::Review review;
    try {
        review = run();
    } catch (const data::DataError& e) {
        // Nothing of the failed run is kept. The kind and level are set again so that the printed
        // result still tells which review failed. A std::invalid_argument is not caught here: it
        // reaches runScreenCommand, which reports bad input and prints no review.
        review = {};
        review.iCheckKind = kind;
        review.iDocLevel = docLevel;
        review.error = e.what();
    }
    return printReview(review, options.pdfFile, places, streams);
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
    if (exceedsReviewLimits(*request)) {
        streams.err << kTooManyDrugs << '\n';
        return kExitBadInput;
    }
    auto session = openSession(databasePath(options, places), streams.err);
    if (!session) {
        return kExitDatabaseUnavailable;
    }
    // Names are filled in inside the guarded call because the lookup reads the database and can
    // fail like the review itself. It changes the request in place, so it must come before
    // GroupCheck reads the input.
    return guardedReview(engine::CheckKind::Group, request->docLevel, options, places, streams, [&] {
        if (auto missing = session->fillMissingNames(*request)) {
            throw std::invalid_argument(*missing);
        }
        return engine::GroupCheck(session->data(), request->input, request->docLevel);
    });
}

int runSingle(const Options& options, const ScreenPlaces& places, ScreenStreams streams)
{
    std::string problem;
    // The request carries the code and level as checked numbers; from here on they are used
    // instead of the raw options.
    const auto request = parseSingleRequest(options.drugCode, options.drugName, options.docLevel, problem);
    if (!request) {
        // The parts are named as the options are.
        const std::string_view level = "docLevel";
        // A problem begins with the part's name, so "code" becomes "--code" by a plain prefix.
        // "docLevel" differs from its option's spelling and is replaced: "docLevel: x" becomes
        // "--doc-level: x".
        streams.err << kProgram
                    << (problem.starts_with(level) ? "--doc-level" + problem.substr(level.size()) : "--" + problem)
                    << '\n';
        return kExitBadInput;
    }
    auto session = openSession(databasePath(options, places), streams.err);
    if (!session) {
        return kExitDatabaseUnavailable;
    }
    return guardedReview(engine::CheckKind::Single, request->docLevel, options, places, streams, [&] {
        std::string name;
        if (request->drugName) {
            name = *request->drugName;
        } else if (auto found = session->database().firstDrugName(request->drugCode, "C")) {
            name = *found;
        } else {
            // A missing name is the caller's to supply, so it ends as bad input rather than as a
            // failed review, and nothing is logged.
            throw std::invalid_argument("--code: drug code " + std::to_string(request->drugCode)
                                        + " has no name of kind C in the drug-name dictionary; give its --name");
        }
        return engine::Single(session->data(), request->drugCode, name, request->docLevel);
    });
}

int runBatchCommand(const Options& options, const ScreenPlaces& places, ScreenStreams streams)
{
    std::ifstream inputFile;
    if (!readsStandardInput(options) && !openInputFile(options.inputFile, inputFile, streams.err)) {
        return kExitBadInput;
    }
    const std::string path = databasePath(options, places);
    // A batch builds many reviews: their panel texts pay for being held in memory.
    auto session = openSession(path, streams.err, engine::ScreeningTables::Texts::InMemory);
    if (!session) {
        return kExitDatabaseUnavailable;
    }
    // Created only once the input and the database are open, so a run that fails on either never
    // starts a result file.
    std::optional<ResultFile> outputFile;
    if (!options.outputFile.empty()) {
        outputFile.emplace(options.outputFile, places.watchTemporaryFile);
        if (!outputFile->isOpen()) {
            streams.err << kProgram << outputFile->problem() << '\n';
            return kExitBadInput;
        }
    }
    std::istream& in = inputFile.is_open() ? inputFile : streams.in;
    std::ostream& out = outputFile ? outputFile->stream() : streams.out;
    BatchOutcome outcome = BatchOutcome::AllScreened;
    try {
        // The path goes along with the open session. Errors are logged through the callback, which
        // keeps the log's location out of the batch code.
        outcome = runBatch(*session, path, { in, out, streams.err },
                           [&](const std::string& message) { logError(message, places, streams.err); });
    } catch (const data::DataError& e) {
        // Leaves before commit, as the read error below does, so results of a batch that was cut
        // short are not committed.
        streams.err << kProgram << e.what() << '\n';
        return kExitDatabaseUnavailable;
    }
    if (in.bad()) {
        streams.err << kProgram << "cannot read the input\n";
        return kExitBadInput;
    }
    if (outputFile) {
        // Bad lines and failed reviews do not prevent the commit: their batch ran to its end, and
        // the status reports them afterwards.
        if (!outputFile->commit()) {
            streams.err << kProgram << outputFile->problem() << '\n';
            return kExitBadInput;
        }
    } else if (!outputWritten(streams.out, streams.err)) {
        return kExitBadInput;
    }
    switch (outcome) {
    case BatchOutcome::AllScreened:
        return kExitOk;
    case BatchOutcome::SomeLinesBad:
        return kExitBadInput;
    case BatchOutcome::SomeReviewsFailed:
        return kExitReviewFailed;
    case BatchOutcome::OutputFailed:
        // Reported above: the file's commit or the standard output fails too.
        return kExitBadInput;
    }
    return kExitOk;
}

int runSearch(const Options& options, const ScreenPlaces& places, ScreenStreams streams)
{
    data::SearchRequest request;
    // Any value not named here falls to pinyin or prefix, which is sound because the option checks
    // admit only the listed words.
    request.kind = options.searchKind == "chinese" ? data::InputKind::Chinese
        : options.searchKind == "english"          ? data::InputKind::English
                                                   : data::InputKind::Pinyin;
    request.mode = options.searchMode == "contains" ? data::FindMode::Contains : data::FindMode::Prefix;
    request.index = data::prefixIndexOf(request.kind);
    request.text = options.searchText;
    // A negative limit must stop here: the cast to size_t below would turn -1 into the largest
    // possible count, which is no limit at all.
    if (options.searchLimit < 0) {
        streams.err << kProgram << "--limit must be 0 or more, not " << options.searchLimit << '\n';
        return kExitBadInput;
    }
    try {
        // Opens the database directly, without a ScreeningSession, since a search needs none of
        // the screening data.
        data::ReferenceDatabase database(databasePath(options, places));
        const data::DrugNameDictionary dictionary = data::DrugNameDictionary::load(database);
        streams.out << searchToJson(dictionary, request, static_cast<std::size_t>(options.searchLimit)) << '\n';
        return outputWritten(streams.out, streams.err) ? kExitOk : kExitBadInput;
    } catch (const data::DataError& e) {
        streams.err << kProgram << e.what() << '\n';
        return kExitDatabaseUnavailable;
    }
}

} // namespace

ScreenPlaces defaultScreenPlaces()
{
    // The report writer and the temporary-file watcher are left empty. Without a report writer
    // --pdf is refused, so a program that can write reports has to set it.
    return { data::GetExePath(), data::kErrorLogFileName, {}, {} };
}

// Returns the exit status instead of ending the process, and does its input and output through the
// given streams and places, so a caller can run it with its own.
int runScreenCommand(int argc, const char* const* argv, ScreenStreams streams, const ScreenPlaces& places)
{
    Options options;
    CLI::App app("Screens prescriptions against the reference database and prints the findings as JSON.",
                 "pylo-screen");
    app.add_option(
        "--data", options.dataDirectory,
        "Directory holding pylo.sqlite (default: data/ or Data/ beside the program, else ../share/pylo/data/)");
    // Exactly one subcommand must be given; the dispatch below relies on it when it treats
    // whatever is left as a single review.
    app.require_subcommand(1);

    CLI::App* group = app.add_subcommand("group", "Group review of a prescription read as JSON");
    group->add_option("--input", options.inputFile, "JSON file of the review (default: standard input)");
    group->add_option("--pdf", options.pdfFile, "Also write the summary report of the review to this PDF file");

    CLI::App* single = app.add_subcommand("single", "Single review of one drug");
    single->add_option("--code", options.drugCode, "Drug code (drugcode1)")->required();
    single->add_option("--name", options.drugName, "Name shown for the drug (default: its first Chinese name)");
    single->add_option("--doc-level", options.docLevel, "Documentation level 1 ... 5, 5 the strictest (default 3)");
    single->add_option("--pdf", options.pdfFile, "Also write the summary report of the review to this PDF file");

    CLI::App* batch = app.add_subcommand("batch", "Group reviews, one JSON review per line, one result per line");
    batch->add_option("--input", options.inputFile, "File of reviews (default: standard input)");
    batch->add_option("--output", options.outputFile, "File of results (default: standard output)");

    CLI::App* search = app.add_subcommand("search", "Drug-name search as the search window runs it");
    search->add_option("--kind", options.searchKind, "Input kind: pinyin, chinese or english (default pinyin)")
        ->check(CLI::IsMember({ "pinyin", "chinese", "english" }));
    search->add_option("--mode", options.searchMode, "Search mode: prefix or contains (default prefix)")
        ->check(CLI::IsMember({ "prefix", "contains" }));
    search->add_option("--limit", options.searchLimit, "Most rows to print (default 20)");
    search->add_option("text", options.searchText, "The text typed into the search box")->required();

    app.set_version_flag("--version", std::string("pylo-screen ") + PYLO_VERSION, "Print the version and exit");
    try {
        // Help and version requests also arrive as exceptions. CLI::Success derives from
        // CLI::ParseError, so it has to be caught first, or --help would be reported as an error.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::ParseError& e) {
        streams.err << kProgram << e.what() << " (see pylo-screen --help)\n";
        return kExitBadInput;
    }

    // Refused before any input is read or review run, rather than after the result has been
    // printed.
    if (!options.pdfFile.empty() && !places.writeSummaryPdf) {
        streams.err << kProgram << "--pdf: this build cannot write reports\n";
        return kExitBadInput;
    }
    try {
        if (group->parsed()) {
            return runGroup(options, places, streams);
        }
        if (batch->parsed()) {
            return runBatchCommand(options, places, streams);
        }
        if (search->parsed()) {
            return runSearch(options, places, streams);
        }
        return runSingle(options, places, streams);
    } catch (const std::invalid_argument& e) {
        streams.err << kProgram << e.what() << '\n';
        return kExitBadInput;
    }
}

} // namespace pylo::screen
