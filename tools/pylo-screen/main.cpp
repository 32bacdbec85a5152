#include "ScreenCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    return pylo::screen::runScreenCommand(argc, argv, { std::cin, std::cout, std::cerr },
                                          pylo::screen::defaultScreenPlaces());
}
