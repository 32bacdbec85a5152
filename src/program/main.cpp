#include "program/PyloApplication.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    pylo::program::initialiseApplication(application);
    pylo::program::PyloApplication pylo;
    return pylo.run();
}
