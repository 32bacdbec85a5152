/*
 * Answers the command line if it can; otherwise sets up Qt, runs the program and returns its exit
 * code.
 */
#include "program/CommandLine.h"
#include "program/PyloApplication.h"

#include <QApplication>
#include <iostream>

int main(int argc, char* argv[])
{
    if (const auto answered = pylo::program::answerCommandLine(argc, argv, std::cout)) {
        return *answered;
    }
    // Must be declared before pylo: locals are destroyed in reverse, and pylo's destructor still
    // deletes widgets, which need the QApplication.
    QApplication application(argc, argv);
    pylo::program::initialiseApplication(application);
    pylo::program::PyloApplication pylo;
    return pylo.run();
}
