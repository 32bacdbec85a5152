/*
 * Edits a set of symptoms held as a string of six characters, '1' for ticked and '0' for not, plus
 * a free text that belongs to the sixth. The constructor builds the boxes, connects their handlers
 * and then lets FormShow tick them from the input. Box 7 stands for all six: toggling it sets
 * them, and unticking one of them clears it. The flag bSyncAll stops that clearing from running
 * back into the other boxes. The confirm button writes the result to sParIDOut and sOtherOut,
 * where the caller finds it.
 */
#include "entry/SymptomForm.h"

#include "app/HandlerGuard.h"
#include "app/HelpWindow.h"
#include "gui/SongFont.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

namespace pylo::entry {

TfrmSymptom::TfrmSymptom(QWidget* owner, const QString& sParID, const QString& otherText)
    : QDialog(owner)
    , sParIDIn(sParID)
    , sOtherIn(otherText)
{
    setObjectName(QStringLiteral("frmSymptom"));
    setWindowTitle(QStringLiteral("不良反应症状"));
    app::setHelpTopic(this, app::help_topic::kSymptom);
    setFont(gui::songFont(13));
    setFixedSize(197, 221);

    Panel1 = new QFrame(this);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setGeometry(0, 0, 197, 221);
    Panel3 = new QFrame(Panel1);
    Panel3->setGeometry(1, 1, 195, 186);

    const QString captions[] = {
        QStringLiteral("&1.药疹"),
        QStringLiteral("&2.休克，意识模糊"),
        QStringLiteral("&3.哮喘，呼吸短促"),
        QStringLiteral("&4.恶心，呕吐，腹泻"),
        QStringLiteral("&5.贫血，或血常规不正常"),
        QStringLiteral("&6.其它不良反应症状"),
        QStringLiteral("&7.全部/未知"),
    };
    // Box 6 stands 3 pixels higher than in the first design, so that at the
    // height of its caption it still clears the text box below it.
    const QRect places[] = { { 9, 8, 145, 17 },  { 9, 31, 145, 17 },   { 9, 54, 144, 16 }, { 9, 77, 144, 13 },
                             { 9, 99, 168, 15 }, { 10, 122, 168, 15 }, { 9, 166, 145, 17 } };
    for (std::size_t i = 0; i < CheckBox.size(); ++i) {
        CheckBox[i] = new QCheckBox(captions[i], Panel3);
        CheckBox[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        // At its place, and as large as its caption needs, so that none is clipped.
        CheckBox[i]->setGeometry(QRect(places[i].topLeft(), places[i].size().expandedTo(CheckBox[i]->sizeHint())));
    }
    Bevel1 = new QFrame(Panel3);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(10, 118, 165, 3);
    edtOther = new QLineEdit(Panel3);
    edtOther->setObjectName(QStringLiteral("edtOther"));
    edtOther->setGeometry(10, 141, 167, 21);
    edtOther->setAutoFillBackground(true);

    BitBtn1 = new QPushButton(QStringLiteral("确定[&O]"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(16, 192, 75, 25);
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("取消[&C]"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(108, 192, 75, 25);

    // Tab order: boxes 1 to 5, "全部/未知", the other text, box 6.
    QWidget::setTabOrder(CheckBox[0], CheckBox[1]);
    QWidget::setTabOrder(CheckBox[1], CheckBox[2]);
    QWidget::setTabOrder(CheckBox[2], CheckBox[3]);
    QWidget::setTabOrder(CheckBox[3], CheckBox[4]);
    QWidget::setTabOrder(CheckBox[4], CheckBox[6]);
    QWidget::setTabOrder(CheckBox[6], edtOther);
    QWidget::setTabOrder(edtOther, CheckBox[5]);
    QWidget::setTabOrder(CheckBox[5], BitBtn1);
    QWidget::setTabOrder(BitBtn1, BitBtn2);

    // Every change of a box's state, by the user or by the code, runs its handler.
    for (std::size_t i = 0; i < 5; ++i) {
        // The handler gets its own copy of the pointer, as it runs long after the loop has ended.
        QCheckBox* box = CheckBox[i];
        connect(box, &QCheckBox::toggled, this, [this, box] { CheckBox1Click(box); });
    }
    connect(CheckBox[5], &QCheckBox::toggled, this, &TfrmSymptom::CheckBox6Click);
    connect(CheckBox[6], &QCheckBox::toggled, this, &TfrmSymptom::CheckBox7Click);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        app::runGuarded([this] {
            // The results are written before accept closes the dialog, so they are ready when the
            // caller goes on.
            BitBtn1Click();
            accept();
        });
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Enter after the other reaction's words confirms them, as 确定 does.
    connect(edtOther, &QLineEdit::returnPressed, BitBtn1, &QPushButton::click);

    // Must come after the connections: ticking box 6 here relies on its handler to enable the text
    // box and colour it.
    FormShow();
    edtOther->setFocus();
}

// Sets the focus at the first showing only; when the dialog is hidden and shown again, the focus
// is left alone.
void TfrmSymptom::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        if (edtOther->isEnabled()) {
            edtOther->setFocus();
        }
    }
}

// Puts a colour of the application's palette into Base, the role a line edit paints its background
// with. It does not read the box's own palette, which earlier calls have changed, so passing Base
// brings the normal background back.
void TfrmSymptom::setOtherColour(QPalette::ColorRole role)
{
    QPalette palette = edtOther->palette();
    palette.setColor(QPalette::Base, QApplication::palette(edtOther).color(role));
    edtOther->setPalette(palette);
}

// Only exactly "111111" ticks box 7. The input may be shorter than six characters: "11" ticks
// boxes 1 and 2 and leaves the rest empty. Characters other than '1' count as not ticked.
void TfrmSymptom::FormShow()
{
    const bool all = sParIDIn == QLatin1String("111111");
    SetAllSymptoms(all);
    CheckBox[6]->setChecked(all);
    for (int i = 0; i < 6; ++i) {
        if (i < sParIDIn.size() && sParIDIn[i] == QLatin1Char('1')) {
            CheckBox[static_cast<std::size_t>(i)]->setChecked(true);
        }
    }
    // Until BitBtn1Click replaces it, the output equals the input, so it is unchanged after a
    // cancel.
    sParIDOut = sParIDIn;
    // The text passed in is shown only when the sixth character is '1'; otherwise it is dropped
    // and the box is disabled and greyed.
    if (sParIDIn.size() >= 6 && sParIDIn[5] == QLatin1Char('1')) {
        edtOther->setText(sOtherIn);
    } else {
        edtOther->setEnabled(CheckBox[5]->isChecked());
        setOtherColour(QPalette::Window);
    }
}

// Covers the six symptoms and leaves out box 7. Boxes that change state run their handlers, so the
// text box follows box 6 here too.
void TfrmSymptom::SetAllSymptoms(bool state)
{
    for (std::size_t i = 0; i < 6; ++i) {
        CheckBox[i]->setChecked(state);
    }
}

// Handles boxes 1 to 5. With all boxes ticked, unticking box 3 must clear box 7 but keep the
// others; without the flag, CheckBox7Click would answer that change by clearing all six. Ticking
// the six one by one does not tick box 7.
void TfrmSymptom::CheckBox1Click(QCheckBox* box)
{
    bSyncAll = false;
    if (!box->isChecked()) {
        CheckBox[6]->setChecked(false);
    }
    bSyncAll = true;
}

void TfrmSymptom::CheckBox6Click()
{
    const bool ticked = CheckBox[5]->isChecked();
    // Enabling comes before setFocus, because a disabled widget cannot take the focus.
    edtOther->setEnabled(ticked);
    if (ticked) {
        edtOther->setFocus();
        setOtherColour(QPalette::Base);
        return;
    }
    setOtherColour(QPalette::Window);
    // Same guard as in CheckBox1Click: clearing box 7 must not clear boxes 1 to 5.
    bSyncAll = false;
    CheckBox[6]->setChecked(false);
    bSyncAll = true;
}

// With the flag set, the change came from box 7 itself and is passed on to all six, for unticking
// as well as ticking.
void TfrmSymptom::CheckBox7Click()
{
    if (bSyncAll) {
        SetAllSymptoms(CheckBox[6]->isChecked());
    }
}

// Builds the string from the boxes in order, so it has six characters whatever the length of the
// input. Boxes 1 and 6 ticked give "100001". The text is taken as typed, even when empty, and
// counts only with box 6; without it sOtherOut is emptied.
void TfrmSymptom::BitBtn1Click()
{
    sParIDOut.clear();
    for (std::size_t i = 0; i < 5; ++i) {
        sParIDOut += CheckBox[i]->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    }
    if (CheckBox[5]->isChecked()) {
        sParIDOut += QLatin1Char('1');
        sOtherOut = edtOther->text();
    } else {
        sParIDOut += QLatin1Char('0');
        sOtherOut.clear();
    }
}

} // namespace pylo::entry
