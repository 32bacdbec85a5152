/*
 * Builds two plain windows out of Qt widgets: one has a labelled input line above an empty panel,
 * the other two empty panels stacked. Both constructors take their panels from emptyArea. Each
 * widget and layout ends up with a parent, so Qt deletes them along with the window.
 */
#include "app/Placeholders.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace pylo::app {

namespace {

QFrame* emptyArea(QWidget* parent)
{
    auto* area = new QFrame(parent);
    area->setFrameShape(QFrame::StyledPanel);
    area->setFrameShadow(QFrame::Sunken);
    area->setAutoFillBackground(true);
    // The Base role paints the panel in the background colour of text fields and lists, and it
    // shows only because autoFillBackground is on.
    area->setBackgroundRole(QPalette::Base);
    return area;
}

} // namespace

SearchWindowPlaceholder::SearchWindowPlaceholder(QWidget* parent)
    : QWidget(parent)
    , edtInput(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmChildDrug"));
    setWindowTitle(QStringLiteral("药物名称"));
    auto* strip = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("药物名称(F2)"), this);
    edtInput->setObjectName(QStringLiteral("edtInput"));
    edtInput->setToolTip(QStringLiteral("输入查询内容"));
    edtInput->setStatusTip(QStringLiteral("输入查询内容"));
    // The F2 in the caption is plain text; the buddy link binds no such key.
    label->setBuddy(edtInput);
    strip->addWidget(label);
    strip->addWidget(edtInput, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(strip);
    layout->addWidget(emptyArea(this), 1);
    // Focus given to the window goes on to the input line, so a caller need not reach for
    // edtInput.
    setFocusProxy(edtInput);
}

ListWindowPlaceholder::ListWindowPlaceholder(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmChildRc"));
    setWindowTitle(QStringLiteral("药物审查"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* history = emptyArea(this);
    history->setFixedHeight(192);
    history->setToolTip(QStringLiteral("不良反应的药物"));
    auto* prescription = emptyArea(this);
    prescription->setToolTip(QStringLiteral("组方药物"));
    layout->addWidget(history);
    // Stretch 1 hands this panel the height left over by the fixed 192 pixels above it.
    layout->addWidget(prescription, 1);
}

} // namespace pylo::app
