#pragma once

#include <QDialog>

namespace pylo::app {

// Stand-in for the result window until it is built: it takes its place in the
// order of creation and carries nothing else.

// The result window "组药审查", hidden until a review shows it.
class ResultWindowPlaceholder : public QDialog
{
    Q_OBJECT

public:
    explicit ResultWindowPlaceholder(QWidget* owner);
};

} // namespace pylo::app
