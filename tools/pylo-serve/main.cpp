#include "ServeCommand.h"
#include "UserCommand.h"

#include <cstring>
#include <iostream>
#include <malloc.h>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "user") == 0) {
        return pylo::serve::runUserCommand(argc - 1, argv + 1, std::cout, std::cerr);
    }
    // Two malloc arenas: memory freed by one review is reused by the next
    // instead of staying in an arena of another thread (measured: resident
    // size flat over repeated large reviews, where the default grew).
    mallopt(M_ARENA_MAX, 2);
    // Taken by the service's own signal thread; blocked before any thread starts.
    pylo::serve::blockServeSignals();
    return pylo::serve::runServeCommand(argc, argv, std::cerr);
}
