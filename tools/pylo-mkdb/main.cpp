// Builds a reference database from tables kept as text.

#include "MkdbCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    return pylo::mkdb::runMkdbCommand(argc, argv, std::cout, std::cerr);
}
