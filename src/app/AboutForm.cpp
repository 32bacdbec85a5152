/*
 * Lays out a fixed-size dialog in its constructor and centres it on the primary screen each time
 * it is shown. The button and a double click on the picture both close it through accept; the
 * double click reaches the dialog through an event filter, which the constructor installs on
 * Image1.
 */
#include "app/AboutForm.h"

#include "app/Artwork.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace pylo::app {

namespace {
// At the offset of 8 the picture ends at 8 + 248 = 256, which leaves the same margin of 8 in the
// window's height of 264.
const QSize kPictureSize(99, 248);
}

TfrmAbout::TfrmAbout(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , Image1(new QLabel(this))
    , ProductName(new QLabel(QStringLiteral("Veltrane"), this))
    , Version(new QLabel(QStringLiteral("Version 2004(Build 02.14)"), this))
    , Comments(new QLabel(QStringLiteral("该系统可为家庭、医生工作者等提供用药参考."), this))
    , OKButton(new QPushButton(QStringLiteral("确定[&O]"), this))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    setFixedSize(392, 264);

    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(QRect(QPoint(8, 8), kPictureSize));
    Image1->setScaledContents(true);
    Image1->setPixmap(aboutPicture(kPictureSize));
    Image1->installEventFilter(this);

    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setFont(latinFont(19, true));
    ProductName->setStyleSheet(QStringLiteral("color: blue"));
    ProductName->setGeometry(124, 24, 250, 28);

    Version->setObjectName(QStringLiteral("Version"));
    Version->setGeometry(124, 64, 250, 20);

    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setWordWrap(true);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Comments->setGeometry(124, 100, 250, 60);

    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(214, 222, 85, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // QLabel has no signal for a double click, so it is caught here. Returning true keeps the
    // event from the label; the other events take the usual way.
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    // The available geometry leaves out task bars and docks. Without a screen the position is left
    // as it is.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

} // namespace pylo::app
