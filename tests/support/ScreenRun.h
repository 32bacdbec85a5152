#pragma once

#include "TempDirectory.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace pylo::test {

// How a run of `pylo-screen` ended and what it printed.
struct ScreenRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `pylo-screen` in-process with these arguments (the program's name is
// added) and standard input. The directory stands for the program's own and
// holds its error log, PyloLog.txt.
ScreenRun runScreen(const TempDirectory& directory, std::vector<std::string> args, const std::string& input = "");

// The same with the given standard output, which the run does not hold.
ScreenRun runScreen(const TempDirectory& directory, std::vector<std::string> args, const std::string& input,
                    std::ostream& out);

} // namespace pylo::test
