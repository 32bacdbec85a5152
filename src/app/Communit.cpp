/*
 * Puts the program's standard message boxes, its error reporting and its busy cursor behind short
 * calls. The boxes differ in title, icon and buttons and are handed to prompter(). WriteErrorLog
 * writes to the log first and shows boxes afterwards, so a failing box cannot cost the log entry.
 */
#include "app/Communit.h"

#include "app/Prompter.h"
#include "data/ErrorLog.h"

#include <QApplication>
#include <QCursor>
#include <cstdio>
#include <string>

namespace pylo::app {

void ShowWarning(const QString& text)
{
    prompter().message({ QStringLiteral("警告信息"), text, MessageIcon::Warning, QMessageBox::Ok });
}

QMessageBox::StandardButton ShowWarningBox(const QString& title, const QString& text)
{
    return prompter().message({ title, text, MessageIcon::Warning, QMessageBox::Ok });
}

// Closing the box without choosing counts as No, so callers need to test for Yes alone.
QMessageBox::StandardButton AskYesNo(const QString& title, const QString& text)
{
    const auto answer = prompter().message({ title, text, MessageIcon::Question, QMessageBox::Yes | QMessageBox::No });
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

void ShowNotice(const QString& text)
{
    prompter().message({ QStringLiteral("警告信息"), text, MessageIcon::Information, QMessageBox::Ok });
}

void WriteErrorLog(std::string_view message)
{
    try {
        const data::ErrorLogOutcome outcome = data::appendErrorLog(message);
        // The precision bounds the output, because a string_view need not end in a null character.
        if (outcome != data::ErrorLogOutcome::Written) {
            std::fprintf(stderr, "%s: %.*s\n", data::kErrorLogFileName, static_cast<int>(message.size()),
                         message.data());
        }
        if (outcome == data::ErrorLogOutcome::OpenFailed) {
            ShowWarningBox(QStringLiteral("错误"), QStringLiteral("错误日志文件打开失败!"));
        } else if (outcome == data::ErrorLogOutcome::WriteFailed) {
            ShowWarningBox(QStringLiteral("异常错误"), QStringLiteral("记录错误日志文件失败!"));
        }
        // Shown after a failed write as well, so the user then sees two boxes in turn.
        ShowWarningBox(QStringLiteral("警告信息"), QStringLiteral("程序出现异常错误!请查看日志文件!"));
    } catch (...) {
        // The boxes themselves failed (no memory, most likely): nothing more can be shown.
        std::fprintf(stderr, "%s: %.*s\n", data::kErrorLogFileName, static_cast<int>(message.size()), message.data());
    }
}

void WriteErrorLog(const QString& message)
{
    // The bytes need a named owner here: the view passed on points into them until the call
    // returns.
    const QByteArray utf8 = message.toUtf8();
    WriteErrorLog(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

WaitCursor::WaitCursor()
{
    // Qt keeps override cursors on a stack, so nested objects work as long as each push is matched
    // by the pop in the destructor.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace pylo::app
