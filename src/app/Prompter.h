#pragma once

#include <QMessageBox>
#include <QString>

class QDialog;

namespace pylo::app {

enum class MessageIcon
{
    None,
    Information,
    Warning,
    Question
};

// One message box as the program asks for it.
struct MessageRequest
{
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::None;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

// The one way from the program to the user's hands: every message box and
// every modal window goes through the current prompter. The program uses the
// widget prompter; tests install one that answers by script.
class Prompter
{
public:
    virtual ~Prompter() = default;

    // Shows the box and returns the button pressed.
    virtual QMessageBox::StandardButton message(const MessageRequest& request) = 0;

    // Runs the dialog modally and returns its result.
    virtual int execDialog(QDialog& dialog) = 0;
};

// The message boxes, modal windows and desktop of the real program.
class WidgetPrompter : public Prompter
{
public:
    QMessageBox::StandardButton message(const MessageRequest& request) override;
    int execDialog(QDialog& dialog) override;
};

// The prompter in force: the widget prompter unless a scope installed another.
Prompter& prompter();

// Installs a prompter for its lifetime and restores the previous one after.
class PrompterScope
{
public:
    explicit PrompterScope(Prompter& installed);
    ~PrompterScope();
    PrompterScope(const PrompterScope&) = delete;
    PrompterScope& operator=(const PrompterScope&) = delete;

private:
    Prompter* m_previous;
};

} // namespace pylo::app
