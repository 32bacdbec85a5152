#pragma once

#include <functional>
#include <iosfwd>

namespace pylo::serve {

enum ServeExit : int
{
    kServeOk = 0,
    kServeBadUsage = 2,
    kServeDatabaseUnavailable = 3,
    kServeCannotListen = 4,
    kServeRecordsUnavailable = 5,
    kServeRecordsLost = 6 // stopped with records that could not be written within the grace period
};

// What a caller in the same process may watch; the program needs none of it.
struct ServeHooks
{
    std::function<void(int port)> listening;
    std::function<void()> requestStarted;
};

// Runs `pylo-serve` with its command line until SIGTERM or SIGINT, reloading
// on SIGHUP. Those three signals must be blocked in every thread of the
// process before the call; they are taken by a thread of its own.
int runServeCommand(int argc, const char* const* argv, std::ostream& err, const ServeHooks& hooks = {});

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and the threads it starts afterwards.
void blockServeSignals();

} // namespace pylo::serve
