/*
 * Gives the result panels their deferred building, width-dependent layout and single dblClick
 * signal. A derived class builds its children in buildChildren and registers them with follow,
 * wrapToWidth, wireClick or wireDblClick. ensureChildren runs that once, from a constructor, a
 * setter or the first paint, then replays the last MyVisible and calls relayout. relayout places
 * the children from their design positions and sets the height from the wrapped texts. Mouse
 * events of wired children pass through eventFilter and, like Enter and a double-click on the bare
 * panel, end in MyDblClick.
 */
#include "results/PanelBase.h"

#include "gui/SongFont.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>

namespace pylo::results {

namespace {

// How a child's mouse events reach MyDblClick.
const char* const kWiring = "pyloPanelWiring";
// Stored as a property on the child. The values start at 1 because a missing property reads as 0,
// which eventFilter takes as not wired.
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
    setGeometry(0, 0, kDesignWidth, height);
    // Wider in a wider window; at the window's start size it fits beside the scroll bar.
    setMinimumWidth(kMinimumWidth);
    // The height with each wrapped text on one line; relayout adds extraHeight to it, so it must
    // stay unchanged.
    m_baseHeight = height;
    setFixedHeight(height);
    // Tab reaches a finding, Enter opens it as a double-click does.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("双击显示详细信息"));
}

// Must not be called from this class's constructor, where buildChildren is still pure virtual.
void PanelBase::ensureChildren()
{
    if (m_built) {
        return;
    }
    // Set before building, since showTexts calls setters that call ensureChildren again; they must
    // return at once and not build a second set.
    m_built = true;
    buildChildren();
    // Without an earlier MyVisible the texts given in buildChildren stay.
    if (m_shown != Shown::Never) {
        showTexts(m_shown == Shown::Texts);
    }
    relayout();
    // Children made after the panel was shown are shown by hand.
    if (isVisible()) {
        // Direct children are enough: showing a frame also shows the memo inside it.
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
    // Runs without children too: extraHeight may work from stored texts, so a deferred panel can
    // take its full height before it is painted.
    relayout();
    return true;
}

void PanelBase::follow(QWidget* child, Follow how, QWidget* anchor)
{
    // Records the present x as the design position, so call it after the child is placed and
    // before any relayout moves it.
    m_placements.push_back({ child, how, anchor, child->x() });
}

void PanelBase::wrapToWidth(QLabel* label)
{
    label->setWordWrap(true);
    m_wrapped.push_back(label);
}

int PanelBase::wrappedHeight(const QString& text, const QFont& font, int width)
{
    const QFontMetrics metrics(font);
    // Empty text counts as one line, so it adds nothing to the panel's height.
    if (text.isEmpty()) {
        return metrics.height();
    }
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap, text).height();
}

int PanelBase::extraHeight(int width) const
{
    int extra = 0;
    for (const QLabel* label : m_wrapped) {
        // On a panel 545 wide a label at 100 has 437 pixels of room. If its text needs 42 there
        // and one line is 14 high, it adds 28.
        const int room = width - label->x() - kRightMargin;
        extra += std::max(0, wrappedHeight(label->text(), label->font(), room) - label->fontMetrics().height());
    }
    return extra;
}

// Works from the design positions each time, so repeated calls do not add up. At 545 or narrower
// the children stand at their design places.
void PanelBase::relayout()
{
    const int extra = width() - kDesignWidth;
    for (const Placement& placed : m_placements) {
        int left = placed.designLeft;
        if (extra > 0 && placed.anchor != nullptr) {
            const auto anchored = std::ranges::find(m_placements, placed.anchor, &Placement::child);
            if (anchored != m_placements.end()) {
                // Uses the anchor's current x, so the anchor must be registered before the child.
                // An anchor that was not registered leaves the child at its design position.
                left = placed.anchor->x() + placed.designLeft - anchored->designLeft;
            }
        } else if (extra > 0 && placed.how == Follow::Spread) {
            // Multiplies before dividing, as designLeft / 545 alone would round to 0: at width
            // 700, 54 goes to 37800 / 545 = 69.
            left = placed.designLeft * width() / kDesignWidth;
        } else if (extra > 0 && placed.how == Follow::RightEdge) {
            left = placed.designLeft + extra;
        }
        placed.child->move(left, placed.child->y());
    }
    for (QLabel* label : m_wrapped) {
        const int room = std::max(1, width() - label->x() - kRightMargin);
        label->setGeometry(label->x(), label->y(), room, wrappedHeight(label->text(), label->font(), room));
    }
    const int height = m_baseHeight + extraHeight(width());
    // A new height brings another resizeEvent and so another relayout; this test ends the round
    // once the height fits.
    if (height != this->height()) {
        setFixedHeight(height);
    }
}

void PanelBase::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    relayout();
}

void PanelBase::paintEvent(QPaintEvent* event)
{
    // The first paint is what builds the children of a panel made with WhenPainted; later calls
    // return at once.
    ensureChildren();
    QFrame::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void PanelBase::keyPressEvent(QKeyEvent* event)
{
    // The keypad's Enter carries KeypadModifier, so that one is masked out. Enter with Shift, Ctrl
    // or Alt goes on to QFrame.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        MyDblClick(this);
        return;
    }
    QFrame::keyPressEvent(event);
}

void PanelBase::focusInEvent(QFocusEvent* event)
{
    QFrame::focusInEvent(event);
    // The focused finding comes into view.
    for (QWidget* outer = parentWidget(); outer != nullptr; outer = outer->parentWidget()) {
        if (auto* box = qobject_cast<QScrollArea*>(outer)) {
            box->ensureWidgetVisible(this, 0, 0);
            break;
        }
    }
    // Focus shows only as the rectangle drawn in paintEvent, so gaining or losing it needs a
    // repaint.
    update();
}

void PanelBase::focusOutEvent(QFocusEvent* event)
{
    QFrame::focusOutEvent(event);
    update();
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
    // Comes after the font is set, because showText measures the text in the label's font.
    showText(label, text);
    return label;
}

void PanelBase::showText(QLabel* label, const QString& text)
{
    label->setText(text);
    if (label->wordWrap()) {
        // A wrapped label takes its width from the panel (relayout).
        return;
    }
    // Labels size themselves to their text.
    label->adjustSize();
}

// Call it after showText, as it needs the number's final width. A width of 18 stays at 34, 24
// moves to 28 and so ends at 52, and 60 stops at the lower bound of 2.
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

// Drops the sender, so receivers get the panel whichever child was clicked.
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
    // Only a memo's viewport has a scroll area as its parent; the wheel over wired labels is left
    // alone.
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
            // A double-click arrives as press, release, double-click, release. The first release
            // raises the signal and clears this, so the second matches nothing.
            m_pressed = nullptr;
            if (clicked) {
                MyDblClick(watched);
            }
        }
        // Stops the link's left-button events here; a double-click passed on could reach the
        // panel's mouseDoubleClickEvent and raise dblClick again.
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
