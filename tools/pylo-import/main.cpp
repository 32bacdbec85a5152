#include "ImportCommand.h"

#include <csignal>
#include <iostream>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void onSignal(int)
{
    g_interrupted = 1;
}

} // namespace

int main(int argc, char** argv)
{
    // An interrupted import stops between rows and removes its temporary file.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    return pylo::importer::runImportCommand(argc, argv, { std::cout, std::cerr }, [] { return g_interrupted != 0; });
}
