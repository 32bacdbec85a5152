#pragma once

#include <QFrame>
#include <QString>
#include <vector>

class QLabel;

namespace pylo::results {

// What the three result panels share: the frame, the house font, the
// "详细信息>>>" link and the turning of a click on the link, or a double-click
// on any wired child or on the bare panel, into one dblClick of the panel.
class PanelBase : public QFrame
{
    Q_OBJECT

public:
    // A panel among thousands in a scroll box builds its child controls when
    // it is first painted, so that only the panels in view cost their labels
    // and memo; until then the child pointers are null.
    enum class Children
    {
        Now,
        WhenPainted
    };

    // Builds the child controls now, when the panel deferred them.
    void ensureChildren();
    bool childrenBuilt() const { return m_built; }

    // Shows the stored texts, or blanks every shown text when show is false.
    // On a panel without its children yet, the call is replayed when they are built.
    bool MyVisible(bool show);

    // The house font: the Song face, 12 pixels, held by the child itself.
    static QFont houseFont(bool bold);

    // The colours the panels give their texts, as red, green, blue. The red of
    // the symptom lines is a deep one, so that it reads on the grey panel.
    static const QColor clSymptomRed;
    static const QColor clBlue;
    static QColor clWindowText();

    // The width every panel is laid out for; wider panels spread their
    // gradings and keep the detail link at the right edge.
    static constexpr int kDesignWidth = 545;
    // The least width: the panels of a window at its start size fit without
    // a horizontal scroll bar.
    static constexpr int kMinimumWidth = 510;

public slots:
    // Ignores its sender and raises the panel's own dblClick.
    void MyDblClick(QObject* sender = nullptr);

signals:
    // The panel's OnDblClick: the sender is always the panel.
    void dblClick(QObject* panel);

protected:
    PanelBase(QWidget* parent, int height);

    // How a child follows a panel wider than the design width.
    enum class Follow
    {
        Fixed, // stays where it was designed
        Spread, // its left edge moves in proportion to the width
        RightEdge // keeps its distance from the right edge
    };
    // A child placed at `designLeft`; with an anchor it keeps its distance
    // from the anchor instead (a value beside its caption).
    void follow(QWidget* child, Follow how, QWidget* anchor = nullptr);
    // The label wraps its text within the panel from its left edge to the
    // right margin, and the panel grows by the lines beyond the first.
    void wrapToWidth(QLabel* label);
    // The lines beyond the first that wrapped texts take at this width; a
    // panel without its children yet works it out from its stored texts.
    virtual int extraHeight(int width) const;
    // The height a text takes, wrapped within `width` in `font`.
    static int wrappedHeight(const QString& text, const QFont& font, int width);
    // The right margin of wrapped texts and the room a wrapped label has.
    static constexpr int kRightMargin = 8;
    void relayout();
    void resizeEvent(QResizeEvent* event) override;

    virtual void buildChildren() = 0;
    // The body of MyVisible, on built children.
    virtual void showTexts(bool show) = 0;

    // A null font leaves the label with the panel's font.
    QLabel* addLabel(const char* name, int left, int top, int width, const QString& text, const QFont* font);
    // A click on the label raises dblClick.
    void wireClick(QWidget* child);
    // A double-click on the child raises dblClick.
    void wireDblClick(QWidget* child);
    static void setTextColour(QWidget* label, const QColor& colour);
    static void showText(QLabel* label, const QString& text);
    // A running number of three digits or more would run under the "药物："
    // caption at 54: it moves left so as to end before it.
    static void keepNumberClear(QLabel* number);

    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Shown
    {
        Never,
        Texts,
        Blank
    };

    struct Placement
    {
        QWidget* child;
        Follow how;
        QWidget* anchor;
        int designLeft;
    };
    std::vector<Placement> m_placements;
    std::vector<QLabel*> m_wrapped;
    int m_baseHeight = 0;
    QWidget* m_pressed = nullptr;
    bool m_built = false;
    Shown m_shown = Shown::Never;
};

} // namespace pylo::results
