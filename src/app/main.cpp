/*
 * Lets the command line answer first, so a run settled there returns its exit code without
 * creating a QApplication.
 */
#include "app/CommandLine.h"
#include "app/PyloApplication.h"

#include <QApplication>
#include <iostream>

int main(int argc, char* argv[])
{
    if (const auto answered = pylo::app::answerCommandLine(argc, argv, std::cout)) {
        return *answered;
    }
    QApplication application(argc, argv);
    pylo::app::initialiseApplication(application);
    // Declared after the QApplication, so it is destroyed before it.
    pylo::app::PyloApplication pylo;
    return pylo.run();
}
