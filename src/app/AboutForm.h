#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace pylo::app {

// The about box: the product's picture, name, version and purpose.
class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* owner);

    QLabel* Image1;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Comments;
    QPushButton* OKButton;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace pylo::app
