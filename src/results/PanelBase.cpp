#include "results/PanelBase.h"

#include "gui/SongFont.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>
#include <algorithm>

namespace pylo::results {

namespace {

// How a child's mouse events reach MyDblClick.
const char* const kWiring = "pyloPanelWiring";
enum Wiring
{
    Click = 1,
    DoubleClick = 2
};

} // namespace

const QColor PanelBase::clSymptomRed(198, 40, 40);
const QColor PanelBase::clBlue(0, 0, 255);

QColor PanelBase::clWindowText()
{
    return QApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QFont PanelBase::houseFont(bool bold)
{
    QFont font = gui::songFont();
    font.setBold(bold);
    return font;
}

PanelBase::PanelBase(QWidget* parent, int height)
    : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setGeometry(0, 0, 545, height);
    // Wider in a wider window, never narrower than the start width.
    setMinimumWidth(545);
    setFixedHeight(height);
    setToolTip(QStringLiteral("双击显示详细信息"));
}

void PanelBase::ensureChildren()
{
    if (m_built) {
        return;
    }
    m_built = true;
    buildChildren();
    if (m_shown != Shown::Never) {
        showTexts(m_shown == Shown::Texts);
    }
    // Children made after the panel was shown are shown by hand.
    if (isVisible()) {
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->show();
        }
    }
}

bool PanelBase::MyVisible(bool show)
{
    m_shown = show ? Shown::Texts : Shown::Blank;
    if (m_built) {
        showTexts(show);
    }
    return true;
}

void PanelBase::paintEvent(QPaintEvent* event)
{
    ensureChildren();
    QFrame::paintEvent(event);
}

QLabel* PanelBase::addLabel(const char* name, int left, int top, int width, const QString& text, const QFont* font)
{
    auto* label = new QLabel(this);
    label->setObjectName(QLatin1String(name));
    // Drug names and texts come from the data: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    if (font != nullptr) {
        label->setFont(*font);
    }
    label->setGeometry(left, top, width, 12);
    showText(label, text);
    return label;
}

void PanelBase::showText(QLabel* label, const QString& text)
{
    label->setText(text);
    // Labels size themselves to their text.
    label->adjustSize();
}

void PanelBase::keepNumberClear(QLabel* number)
{
    constexpr int numberLeft = 34;
    constexpr int captionLeft = 54;
    const int left = std::max(2, std::min(numberLeft, captionLeft - 2 - number->width()));
    number->move(left, number->y());
}

void PanelBase::setTextColour(QWidget* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void PanelBase::wireClick(QWidget* child)
{
    child->setProperty(kWiring, Click);
    child->installEventFilter(this);
}

void PanelBase::wireDblClick(QWidget* child)
{
    child->setProperty(kWiring, DoubleClick);
    child->installEventFilter(this);
}

void PanelBase::MyDblClick(QObject* /*sender*/)
{
    emit dblClick(this);
}

void PanelBase::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        MyDblClick(this);
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

bool PanelBase::eventFilter(QObject* watched, QEvent* event)
{
    const int wiring = watched->property(kWiring).toInt();
    if (wiring == 0) {
        return QFrame::eventFilter(watched, event);
    }
    const auto type = event->type();
    if (type == QEvent::Wheel && qobject_cast<QAbstractScrollArea*>(watched->parent()) != nullptr) {
        // The wheel over a warning text scrolls the list of panels, not the two-line memo.
        for (QWidget* outer = parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
            if (auto* box = qobject_cast<QAbstractScrollArea*>(outer)) {
                QCoreApplication::sendEvent(box->verticalScrollBar(), event);
                return true;
            }
        }
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    auto* child = qobject_cast<QWidget*>(watched);
    if (wiring == Click) {
        // A click is a press and a release on the link; the press that starts a
        // double-click is the only one, so a double-click counts once.
        if (type == QEvent::MouseButtonPress) {
            m_pressed = child;
        } else if (type == QEvent::MouseButtonRelease) {
            const bool clicked
                = m_pressed == child && child != nullptr && child->rect().contains(mouse->position().toPoint());
            m_pressed = nullptr;
            if (clicked) {
                MyDblClick(watched);
            }
        }
        return true;
    }
    if (type == QEvent::MouseButtonDblClick) {
        MyDblClick(watched);
        return true;
    }
    // Presses and releases go their normal way (a memo still takes its selection).
    return false;
}

} // namespace pylo::results
