/*
 * Runs the screen command inside the test process, with string streams in place of the standard
 * ones and the test's directory in place of the program's.
 */
#include "ScreenRun.h"

#include "ScreenCommand.h"

#include <sstream>

namespace pylo::test {

ScreenRun runScreen(const TempDirectory& directory, std::vector<std::string> args, const std::string& input)
{
    std::ostringstream out;
    // The other overload leaves the output text empty, so it is filled in here from the local
    // stream.
    ScreenRun run = runScreen(directory, std::move(args), input, out);
    run.out = out.str();
    return run;
}

ScreenRun runScreen(const TempDirectory& directory, std::vector<std::string> args, const std::string& input,
                    std::ostream& out)
{
    args.insert(args.begin(), "pylo-screen");
    // Points into the strings of args, which must not change until the command returns.
    std::vector<const char*> argv;
    for (const auto& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::istringstream in(input);
    std::ostringstream err;
    ScreenRun run;
    run.exitCode = screen::runScreenCommand(static_cast<int>(argv.size()), argv.data(), { in, out, err },
                                            { directory.path().string() + "/", directory.file("PyloLog.txt"), {}, {} });
    run.err = err.str();
    return run;
}

} // namespace pylo::test
