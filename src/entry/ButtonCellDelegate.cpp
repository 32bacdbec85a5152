/*
 * Builds an in-cell editor from a read-only line and a small button, and passes the button's click
 * on as a signal. Data flows one way: the model's edit text is shown in the line, and nothing is
 * written back from the editor. Whoever receives buttonClicked has to change the model.
 */
#include "entry/ButtonCellDelegate.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace pylo::entry {

ButtonCellDelegate::ButtonCellDelegate(const QString& hint, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_hint(hint)
{
}

QWidget* ButtonCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new QWidget(parent);
    // Without a filled background the cell's own painted text could show through the editor.
    editor->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* line = new QLineEdit(editor);
    line->setObjectName(QStringLiteral("text"));
    line->setReadOnly(true);
    line->setFrame(false);
    line->setToolTip(m_hint);
    line->setStatusTip(m_hint);
    auto* button = new QToolButton(editor);
    button->setObjectName(QStringLiteral("button"));
    button->setText(QStringLiteral("…"));
    button->setToolTip(m_hint);
    button->setStatusTip(m_hint);
    // A click on the button leaves the keyboard focus where it is, in the line.
    button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(line, 1);
    layout->addWidget(button);
    // The view gives the focus to the container, which hands it on to the line.
    editor->setFocusProxy(line);
    connect(button, &QToolButton::clicked, this, &ButtonCellDelegate::buttonClicked);
    return editor;
}

void ButtonCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The line is found by the object name given in createEditor; if the two names differ, the
    // editor stays blank without an error.
    if (auto* line = editor->findChild<QLineEdit*>(QStringLiteral("text"))) {
        line->setText(index.data(Qt::EditRole).toString());
    }
}

void ButtonCellDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Nothing is typed here; the pickers write the row.
}

void ButtonCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

} // namespace pylo::entry
