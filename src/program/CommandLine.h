#pragma once

#include <optional>
#include <ostream>

namespace pylo::program {

// Answers --help and --version before any window exists, so that both work
// without a display (help2man runs them at build time). Returns the exit code
// when one was answered; every other argument is left to Qt.
std::optional<int> answerCommandLine(int argc, const char* const* argv, std::ostream& out);

} // namespace pylo::program
