#include "ServeCommand.h"
#include "UserCommand.h"

#include <csignal>
#include <cstring>
#include <iostream>

// jemalloc's settings (read by it at start; unused where it is not linked): two arenas, so
// that memory freed by one review is reused by the next instead of staying in an arena of
// another thread (measured: resident size flat over repeated large reviews, where one arena
// per thread grew). Its thread caches keep the threads from waiting on the shared arenas.
extern "C" {
const char* malloc_conf = "narenas:2";
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "user") == 0) {
        return pylo::serve::runUserCommand(argc - 1, argv + 1, std::cout, std::cerr);
    }
    // A peer that closed its end makes a write fail, never end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Taken by the service's own signal thread; blocked before any thread starts.
    pylo::serve::blockServeSignals();
    return pylo::serve::runServeCommand(argc, argv, std::cerr);
}
