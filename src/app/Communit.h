#pragma once

#include <QMessageBox>
#include <QString>
#include <string_view>

namespace pylo::app {

// The application title, also the name of the single-instance lock.
inline const QString kApplicationTitle = QStringLiteral("Veltrane 2004");

// The common message boxes. Every one is modal and goes through prompter().
void ShowWarning(const QString& text);
QMessageBox::StandardButton ShowWarningBox(const QString& title, const QString& text);
// Yes, or No for any other answer.
QMessageBox::StandardButton AskYesNo(const QString& title, const QString& text);
void ShowNotice(const QString& text);

// Appends the message to the error log "PyloLog.txt" in the current directory
// and tells the user to look there. When the log cannot be written the user is
// told that too, and the message goes to standard error, so that it is never
// lost silently. Never throws.
void WriteErrorLog(std::string_view message);
void WriteErrorLog(const QString& message);

// Shows the busy cursor for its lifetime.
class WaitCursor
{
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace pylo::app
