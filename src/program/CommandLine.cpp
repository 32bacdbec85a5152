/*
 * Looks through the program's arguments for a request for help or the version, writes the answer
 * to the stream it is given and returns 0 as the exit code. An empty result means that start-up
 * goes on.
 */
#include "program/CommandLine.h"

#include <string_view>

namespace pylo::program {

namespace {

// The text starts right after the opening parenthesis and ends with a line break, so it prints
// without a blank first line and leaves the prompt on a line of its own.
constexpr std::string_view kHelp = R"(Usage: pylo [OPTION]
Screens prescriptions against the reference database of drug interactions
and adverse drug reactions: drug with drug, drug with food, and the drugs
prescribed against those that once caused a reaction in the patient.

Options:
  -h, --help     Print this help and exit
      --version  Print the version and exit

Files:
  The reference database pylo.sqlite and the manual pylo.html are looked for
  in data/, then Data/ beside the program, then in ../share/pylo/data/.
  When the program directory can be written and holds the data, the work
  database pylotmp.sqlite and the settings Pylo.ini live beside the program.
  Otherwise the work database goes to $XDG_RUNTIME_DIR/pylo/ (else
  $XDG_STATE_HOME/pylo/, else ~/.local/state/pylo/) and the settings to
  $XDG_CONFIG_HOME/pylo/Pylo.ini (else ~/.config/pylo/Pylo.ini).
  Errors are appended to PyloLog.txt in the current directory.
)";

} // namespace

std::optional<int> answerCommandLine(int argc, const char* const* argv, std::ostream& out)
{
    // Starts at 1 because argv[0] is the program's name. The first match wins: "--version --help"
    // prints the version alone. Matches are exact, so "--help=x" is passed over.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            out << kHelp;
            return 0;
        }
        if (argument == "--version") {
            out << "pylo " << PYLO_VERSION << '\n';
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace pylo::program
