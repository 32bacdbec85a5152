#include "ImportCommand.h"

#include "ImportError.h"
#include "ReferenceImport.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace pylo::importer {

namespace {

constexpr const char* kProgram = "pylo-import: ";

void printSummary(const std::vector<TableSummary>& tables, const std::string& output, std::ostream& err)
{
    std::size_t width = 0;
    for (const auto& table : tables) {
        width = std::max(width, table.table.size());
    }
    err << kProgram << "wrote " << output << ":\n";
    for (const auto& table : tables) {
        err << "  " << table.table << std::string(width - table.table.size(), ' ') << "  " << table.rows
            << (table.rows == 1 ? " row" : " rows");
        if (!table.extraColumns.empty()) {
            err << " (further fields carried over:";
            for (const auto& column : table.extraColumns) {
                err << ' ' << column;
            }
            err << ')';
        }
        err << '\n';
    }
}

} // namespace

int runImportCommand(int argc, const char* const* argv, ImportStreams streams, const std::function<bool()>& cancelled)
{
    ImportOptions options;
    std::string source;
    std::string output;
    std::optional<int> codePage;
    CLI::App app("Converts the reference tables as delivered (Paradox .DB files with their .MB memo files) into "
                 "the reference database file of the program.",
                 "pylo-import");
    app.add_option("SRC_DIR", source, "Directory holding the Paradox tables")->required();
    app.add_option("OUT_FILE", output, "Reference database file to write (e.g. data/pylo.sqlite)")->required();
    app.add_flag("--force", options.replaceOutput, "Replace OUT_FILE if it exists");
    app.add_option("--codepage", codePage,
                   "Code page of the tables' texts, for tables whose header names a wrong one "
                   "(default: the header's, else 936, GBK)")
        ->check(CLI::Range(1, 65535));

    app.set_version_flag("--version", std::string("pylo-import ") + PYLO_VERSION, "Print the version and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e, streams.out, streams.err);
    } catch (const CLI::ParseError& e) {
        streams.err << kProgram << e.what() << " (see pylo-import --help)\n";
        return kImportBadInput;
    }

    options.sourceDirectory = source;
    options.outputFile = output;
    options.codePage = codePage;
    options.cancelled = cancelled;
    options.onProgress = [&](const ImportProgress& progress) {
        const double percent
            = progress.rowCount == 0 ? 100.0 : 100.0 * static_cast<double>(progress.rowsDone) / progress.rowCount;
        streams.err << kProgram << progress.table << ": " << progress.rowsDone << " of " << progress.rowCount
                    << " rows (" << static_cast<int>(percent) << "%), "
                    << static_cast<long long>(std::llround(progress.rowsPerSecond)) << " rows/s\n"
                    << std::flush;
    };
    try {
        printSummary(importReferenceTables(options), output, streams.err);
        return kImportOk;
    } catch (const ImportError& e) {
        switch (e.kind()) {
        case ImportFailure::BadInput:
            streams.err << kProgram << e.what() << '\n';
            return kImportBadInput;
        case ImportFailure::Output:
            streams.err << kProgram << e.what() << '\n';
            return kImportFailed;
        case ImportFailure::Cancelled:
            streams.err << kProgram << e.what() << "; " << output << " is left as it was\n";
            return kImportInterrupted;
        }
    } catch (const std::bad_alloc&) {
        streams.err << kProgram << "out of memory\n";
    }
    return kImportFailed;
}

} // namespace pylo::importer
