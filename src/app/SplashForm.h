#pragma once

#include <QWidget>

class QLabel;

namespace pylo::app {

// The picture shown without border or caption while the databases open. It
// stays on top of other windows, so it steps aside for good as soon as a
// box or another modal window comes up: a start-up warning is never hidden
// behind it.
class TfrmSplash : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSplash(QWidget* parent = nullptr);
    ~TfrmSplash() override;

    // Centres the window on the primary screen and shows it painted.
    void showCentred();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* Image1;
};

} // namespace pylo::app
