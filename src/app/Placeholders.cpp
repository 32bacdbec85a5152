#include "app/Placeholders.h"

namespace pylo::app {

ResultWindowPlaceholder::ResultWindowPlaceholder(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmResult"));
    setWindowTitle(QStringLiteral("组药审查"));
    resize(558, 340);
}

} // namespace pylo::app
