#pragma once

#include <iosfwd>

namespace pylo::serve {

// `pylo-serve user add|disable|enable|password|list ...`: the workbench's accounts in the record
// store. argv[0] is "user". Never takes a password on the command line: it is read from a file.
// Exit status 0, 1 when the account is not as the command needs it (taken, or not there), 2 for
// bad usage or an unusable password file, 5 when the store cannot be opened.
int runUserCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace pylo::serve
