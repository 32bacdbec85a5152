/*
 * Shows one picture in a fixed, frameless window and hides it when a modal window appears. The
 * constructor hooks the object into the application's event stream and the destructor unhooks it;
 * showCentred places and paints the window.
 */
#include "app/SplashForm.h"

#include "app/Artwork.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

namespace pylo::app {

namespace {
const QSize kClientSize(399, 298);
}

TfrmSplash::TfrmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , Image1(new QLabel(this))
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(kClientSize);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(QRect(QPoint(0, 0), kClientSize));
    Image1->setScaledContents(true);
    Image1->setPixmap(splashPicture(kClientSize));
    // On the application object the filter sees the events of other windows too, which a filter on
    // this widget alone would not.
    qApp->installEventFilter(this);
}

TfrmSplash::~TfrmSplash()
{
    qApp->removeEventFilter(this);
}

bool TfrmSplash::eventFilter(QObject* watched, QEvent* event)
{
    // The check against this keeps the splash from reacting to its own show event, and
    // isWidgetType must come before the static_cast.
    if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->isModal()) {
            hide();
        }
    }
    // The event is passed on, so the modal window still opens as usual.
    return QWidget::eventFilter(watched, event);
}

void TfrmSplash::showCentred()
{
    if (const QScreen* screen = QApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        // An available area of 1920 by 1040 at the origin has its centre at (959, 519), which puts
        // the top left corner at (760, 371).
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
    // No message loop runs yet: paint now, so the picture stands while the databases open.
    repaint();
    QApplication::processEvents();
}

} // namespace pylo::app
