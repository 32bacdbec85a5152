#pragma once

#include <QWidget>

class QLabel;

namespace pylo::app {

// The picture shown without border or caption while the databases open.
class TfrmSplash : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSplash(QWidget* parent = nullptr);

    // Centres the window on the primary screen and shows it painted.
    void showCentred();

private:
    QLabel* Image1;
};

} // namespace pylo::app
