#pragma once

#include <QDialog>
#include <QString>
#include <array>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;

namespace pylo::entry {

// The symptom picker "不良反应症状": six symptom groups, the text of other
// symptoms, and "全部/未知" that ticks or clears all six at once.
class TfrmSymptom : public QDialog
{
    Q_OBJECT

public:
    TfrmSymptom(QWidget* owner, const QString& sParID, const QString& otherText);

    void FormShow();
    void BitBtn1Click();
    void CheckBox1Click(QCheckBox* box);
    void CheckBox6Click();
    void CheckBox7Click();
    void SetAllSymptoms(bool state);

    QString sParIDIn;
    QString sOtherIn;
    QString sParIDOut;
    QString sOtherOut;
    // While false, a change of CheckBox7 leaves the other boxes alone.
    bool bSyncAll = true;

    QFrame* Panel1;
    QFrame* Panel3;
    std::array<QCheckBox*, 7> CheckBox; // CheckBox1 ... CheckBox7
    QFrame* Bevel1;
    QLineEdit* edtOther;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setOtherColour(QPalette::ColorRole role);
    bool m_shown = false;
};

} // namespace pylo::entry
