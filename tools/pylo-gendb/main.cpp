// Generates a large reference database for measuring and testing the screening.

#include "ReferenceGenerator.h"
#include "data/AtomicFile.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>

// Returns 0 after a finished database, help or version, and 2 for bad arguments, an existing
// output file or a failed run.
int main(int argc, char** argv)
{
    // The defaults in the help text come from this struct: capture_default_str reads a field when
    // it is called, so the fields must still hold their initial values at that point.
    pylo::gendb::GeneratorOptions options;
    std::string output;
    bool force = false;
    CLI::App app("Writes a random but reproducible reference database of the given sizes.", "pylo-gendb");
    app.add_option("OUT_FILE", output, "The database file to write")->required();
    app.add_flag("--force", force, "Replace OUT_FILE if it exists");
    app.add_option("--seed", options.seed, "Seed of the random choices")->capture_default_str();
    app.add_option("--drugs", options.drugs, "Drug codes")->capture_default_str()->check(CLI::PositiveNumber);
    // Its tie to --drugs is checked by generateReferenceDatabase: --drugs 70000 alone leaves 60000
    // names, which throws and ends with 2.
    app.add_option("--names", options.names, "Names of all four kinds")->capture_default_str();
    app.add_option("--classes", options.interactionClasses, "Interaction classes")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--max-classes-per-drug", options.maxClassesPerDrug, "Interaction classes of a drug, at most")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--interactions", options.interactions, "interactions rows")->capture_default_str();
    app.add_option("--food-share", options.foodShare, "Share of food rows")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--food-classes", options.foodClasses, "Food classes")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--reaction-classes", options.reactionClasses, "Adverse-reaction classes")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    app.add_option("--reaction-rows", options.reactionRows, "parmain rows")->capture_default_str();
    // Has no range check, since 0 and negative values both switch the duplicate-therapy tables
    // off.
    app.add_option("--max-atc-codes-per-drug", options.maxAtcCodesPerDrug,
                   "ATC codes of a drug, at most (0: no duplicate-therapy rules)")
        ->capture_default_str();
    app.add_option("--dose-rule-share", options.doseRuleShare, "Share of drugs with dose rules (0: none)")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--faults", options.faults, "Flags that are not numbers, for tests")->capture_default_str();
    app.set_version_flag("--version", std::string("pylo-gendb ") + PYLO_VERSION, "Print the version and exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 throws for help and version too; exit prints their text and returns 0. Its various
        // error codes all become 2 here.
        return app.exit(e) == 0 ? 0 : 2;
    }

    std::error_code ec;
    // With an error_code this does not throw. If the path cannot be examined the result is false,
    // and the run goes on to the attempt to write.
    if (std::filesystem::exists(output, ec) && !force) {
        std::cerr << "pylo-gendb: " << output << " exists; give --force to replace it\n";
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        // Written under a temporary name and renamed at the end: a failed run leaves nothing half-written.
        pylo::data::AtomicFile file(output, "pylo-gendb");
        // The generator needs a path that does not exist yet, so it is given the temporary one,
        // even with --force.
        const auto counts = pylo::gendb::generateReferenceDatabase(options, file.temporaryPath().string());
        // OUT_FILE may have been created since the check above, as a large run takes a while.
        // Without --force the commit must therefore refuse to replace it, and the refusal goes to
        // the catch below as an error.
        if (force) {
            file.commit();
        } else if (!file.commitWithoutReplacing()) {
            throw std::runtime_error(output + " appeared while the database was written; give --force to replace it");
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The summary goes to standard error, as the error messages do, and leaves standard output
        // empty.
        std::cerr << "pylo-gendb: " << output << ": " << counts.names << " names, " << counts.interactions
                  << " interactions, " << counts.interactionTexts << " interaction texts, " << counts.reactionRows
                  << " parmain rows, " << counts.reactionTexts << " reaction texts, " << counts.atcCodes
                  << " ATC codes, " << counts.duplicateRules << " duplicate-therapy rules, " << counts.doseRules
                  << " dose rules in " << seconds << " s\n";
    } catch (const std::exception& e) {
        std::cerr << "pylo-gendb: cannot write " << output << ": " << e.what() << '\n';
        return 2;
    }
    return 0;
}
