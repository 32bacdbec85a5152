#pragma once

#include <QFrame>
#include <QString>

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

public slots:
    // Ignores its sender and raises the panel's own dblClick.
    void MyDblClick(QObject* sender = nullptr);

signals:
    // The panel's OnDblClick: the sender is always the panel.
    void dblClick(QObject* panel);

protected:
    PanelBase(QWidget* parent, int height);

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
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Shown
    {
        Never,
        Texts,
        Blank
    };

    QWidget* m_pressed = nullptr;
    bool m_built = false;
    Shown m_shown = Shown::Never;
};

} // namespace pylo::results
