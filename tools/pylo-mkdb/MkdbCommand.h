#pragma once

#include <ostream>

namespace pylo::mkdb {

inline constexpr int kMkdbOk = 0;
inline constexpr int kMkdbFailed = 1; // the output could not be written
inline constexpr int kMkdbBadInput = 2;

// pylo-mkdb SRC_DIR OUT_FILE [--force]: checks the text sources of SRC_DIR
// and writes them as a reference database. The file is written under a
// temporary name beside OUT_FILE and renamed when complete, so it appears
// whole or not at all; sources with a fault write nothing.
int runMkdbCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace pylo::mkdb
