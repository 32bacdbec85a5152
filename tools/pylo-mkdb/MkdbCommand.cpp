/*
 * Carries out the command in a fixed order: arguments, target, reading, checking, writing. Bad
 * arguments, an unsuitable target and faulty sources end with kMkdbBadInput before anything is
 * created on disk; a failure from the creation of the directory onwards ends with kMkdbFailed.
 * Messages go to the streams passed in.
 */
#include "MkdbCommand.h"

#include "SourceChecks.h"
#include "TextSources.h"
#include "data/AtomicFile.h"
#include "data/DataError.h"
#include "data/ReferenceWriter.h"

#include <CLI/CLI.hpp>

#include <filesystem>

namespace pylo::mkdb {

namespace {

constexpr const char* kProgram = "pylo-mkdb: ";

namespace fs = std::filesystem;

} // namespace

int runMkdbCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    std::string source;
    std::string output;
    bool force = false;
    CLI::App app("Builds a reference database from tables kept as text (the format of the demo/ directory), "
                 "refusing sources with a fault.",
                 "pylo-mkdb");
    app.add_option("SRC_DIR", source, "Directory holding the .tsv tables and the two text files")->required();
    app.add_option("OUT_FILE", output, "Reference database file to write (e.g. data/pylo.sqlite)")->required();
    app.add_flag("--force", force, "Replace OUT_FILE if it exists");
    app.set_version_flag("--version", std::string("pylo-mkdb ") + PYLO_VERSION, "Print the version and exit");
    try {
        // CLI11 throws for --help and --version too, as a Success. That type derives from
        // ParseError, so it must be caught first.
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << kProgram << e.what() << " (see pylo-mkdb --help)\n";
        return kMkdbBadInput;
    }

    const fs::path target(output);
    std::error_code ec;
    // With an error_code these calls do not throw: a path that cannot be examined counts as
    // neither a directory nor existing, and the trouble is left to the writing step.
    if (fs::is_directory(target, ec)) {
        err << kProgram << output << " is a directory\n";
        return kMkdbBadInput;
    }
    if (fs::exists(target, ec) && !force) {
        err << kProgram << output << " exists; add --force to replace it\n";
        return kMkdbBadInput;
    }

    TextSources sources;
    try {
        if (!fs::is_directory(source, ec)) {
            throw data::DataError(source + " is not a directory");
        }
        sources = readTextSources(source);
    } catch (const data::DataError& e) {
        err << kProgram << e.what() << '\n';
        return kMkdbBadInput;
    }
    const std::vector<std::string> problems = checkTextSources(sources);
    if (!problems.empty()) {
        for (const std::string& problem : problems) {
            err << problem << '\n';
        }
        err << kProgram << problems.size() << (problems.size() == 1 ? " fault" : " faults") << " in " << source
            << "; nothing written\n";
        return kMkdbBadInput;
    }

    // "pylo.sqlite" has an empty parent path, so the current directory stands in for it;
    // "data/pylo.sqlite" gives "data".
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    try {
        fs::create_directories(directory);
        data::AtomicFile file(target, "pylo-mkdb");
        {
            // The inner block ends the writer's life before the commit, so that no writer still
            // holds the temporary file when it is renamed.
            data::ReferenceWriter writer(file.temporaryPath().string());
            writeTextSources(sources, writer);
            writer.finish();
        }
        // A file may have appeared since the check above, so without --force the commit itself
        // must refuse to replace one.
        if (force) {
            file.commit();
        } else if (!file.commitWithoutReplacing()) {
            throw data::DataError(output + " appeared while the database was written; add --force to replace it");
        }
    } catch (const std::exception& e) {
        err << kProgram << "cannot write " << output << ": " << e.what() << '\n';
        return kMkdbFailed;
    }
    return kMkdbOk;
}

} // namespace pylo::mkdb
