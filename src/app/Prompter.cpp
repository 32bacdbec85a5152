/*
 * Routes message boxes and modal dialogs through one process-wide pointer, which starts at the
 * widget prompter. A PrompterScope swaps the pointer and puts the earlier one back, so nested
 * scopes must end in the reverse order of their creation. The pointer has no lock.
 */
#include "app/Prompter.h"

#include <QApplication>
#include <QDialog>

namespace pylo::app {

namespace {

WidgetPrompter g_widgetPrompter;
Prompter* g_current = &g_widgetPrompter;

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QMessageBox::StandardButton WidgetPrompter::message(const MessageRequest& request)
{
    // The active window becomes the parent, which keeps the box above it; with no active window
    // the box has no parent.
    QMessageBox box(boxIcon(request.icon), request.title, request.text, request.buttons, QApplication::activeWindow());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int WidgetPrompter::execDialog(QDialog& dialog)
{
    return dialog.exec();
}

Prompter& prompter()
{
    return *g_current;
}

// Only the address is kept, so the installed prompter must outlive the scope.
PrompterScope::PrompterScope(Prompter& installed)
    : m_previous(g_current)
{
    g_current = &installed;
}

PrompterScope::~PrompterScope()
{
    g_current = m_previous;
}

} // namespace pylo::app
