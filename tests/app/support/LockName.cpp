/*
 * Combines the process id with an atomic counter, so concurrent calls get different names.
 */
#include "LockName.h"

#include <atomic>
#include <unistd.h>

namespace pylo::test {

std::string uniqueLockName()
{
    static std::atomic<int> counter = 0;
    return "Veltrane 2004 test " + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

} // namespace pylo::test
