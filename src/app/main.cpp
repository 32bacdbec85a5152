#include "app/PyloApplication.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    pylo::app::initialiseApplication(application);
    pylo::app::PyloApplication pylo;
    return pylo.run();
}
