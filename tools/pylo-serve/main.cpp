#include "ServeCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    // Taken by the service's own signal thread; blocked before any thread starts.
    pylo::serve::blockServeSignals();
    return pylo::serve::runServeCommand(argc, argv, std::cerr);
}
