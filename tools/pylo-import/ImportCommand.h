#pragma once

#include <functional>
#include <iosfwd>

namespace pylo::importer {

enum ImportExitCode : int
{
    kImportOk = 0,
    kImportFailed = 1, // the output could not be written
    kImportBadInput = 2, // bad usage or bad source tables
    kImportInterrupted = 130
};

struct ImportStreams
{
    std::ostream& out;
    std::ostream& err;
};

// Runs `pylo-import SRC_DIR OUT_FILE [--force] [--codepage N]` (argv[0] is
// the program name): progress and the summary on `err`, help on `out`.
// `cancelled` is asked between rows (the program wires it to SIGINT/SIGTERM).
int runImportCommand(int argc, const char* const* argv, ImportStreams streams,
                     const std::function<bool()>& cancelled = {});

} // namespace pylo::importer
