#pragma once

#include <string>

namespace pylo::test {

// A single-instance lock name of this test process, new at each call, so that
// a running program or another test is not disturbed.
std::string uniqueLockName();

} // namespace pylo::test
