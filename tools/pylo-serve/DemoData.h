#pragma once

#include <string>

namespace pylo::serve {

// The reference database a start serves: the one in `dataDirectory`, or, while that holds none yet
// and a directory of the demo set is given, the demo set's. The hospital's database then lives
// outside what a package owns and replaces, and the demo set is only a default until it is installed.
std::string chooseDatabase(const std::string& dataDirectory, const std::string& demoDirectory);

// Whether a database with this SHA-256 is the demo set: the same bytes as the demo set's file.
// False when either digest is unknown (empty).
bool isDemoData(const std::string& sha256, const std::string& demoSha256);

} // namespace pylo::serve
