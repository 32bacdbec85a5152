/*
 * Plays a queue of expected questions against those the program asks. Each question takes the
 * front entry, whether it matches or not, so one mismatch does not shift the later answers.
 * Mismatches are collected as text, and problems() adds the entries still waiting in the queue.
 */
#include "ScriptedPrompter.h"

#include <QDialog>

namespace pylo::test {

// m_scope is the last member, so the script and lists exist before it receives this prompter and
// outlive it on destruction.
ScriptedPrompter::ScriptedPrompter()
    : m_scope(*this)
{
}

void ScriptedPrompter::expectMessage(const QString& title, const QString& text, QMessageBox::StandardButton answer,
                                     bool whole)
{
    Expected expected;
    expected.title = title;
    expected.text = text;
    expected.whole = whole;
    expected.answer = answer;
    m_script.push_back(std::move(expected));
}

void ScriptedPrompter::expectDialog(std::function<int(QDialog&)> handler)
{
    Expected expected;
    expected.dialog = true;
    expected.handler = std::move(handler);
    m_script.push_back(std::move(expected));
}

QMessageBox::StandardButton ScriptedPrompter::message(const app::MessageRequest& request)
{
    m_messages.append(request);
    // Both values go into one arg() call, so a "%1" inside the title is not replaced by the text.
    const QString asked = QStringLiteral("box \"%1\": \"%2\"").arg(request.title, request.text);
    // Whatever was not expected gets the most harmless answer.
    const QMessageBox::StandardButton refusal
        = request.buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
    if (m_script.empty()) {
        m_unexpected.append(QStringLiteral("unexpected ") + asked);
        return refusal;
    }
    Expected next = m_script.front();
    m_script.pop_front();
    const bool textMatches = next.whole ? request.text == next.text : request.text.contains(next.text);
    // A dialog entry cannot answer a box: it is used up, reported and refused.
    if (next.dialog || request.title != next.title || !textMatches) {
        m_unexpected.append(QStringLiteral("%1 where %2 was expected")
                                .arg(asked,
                                     next.dialog ? QStringLiteral("a modal window")
                                                 : QStringLiteral("box \"%1\": \"%2\"").arg(next.title, next.text)));
        return refusal;
    }
    return next.answer;
}

int ScriptedPrompter::execDialog(QDialog& dialog)
{
    const QString asked = QStringLiteral("modal window %1 \"%2\"")
                              .arg(QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle());
    if (m_script.empty() || !m_script.front().dialog) {
        m_unexpected.append(QStringLiteral("unexpected ") + asked);
        // A box entry at the front is dropped here too, just as message() drops a dialog entry.
        if (!m_script.empty()) {
            m_script.pop_front();
        }
        return QDialog::Rejected;
    }
    // Taken off the queue before the handler runs, so a question raised inside the dialog meets
    // the next entry.
    Expected next = m_script.front();
    m_script.pop_front();
    return next.handler(dialog);
}

QStringList ScriptedPrompter::problems() const
{
    QStringList problems = m_unexpected;
    for (const Expected& expected : m_script) {
        problems.append(
            expected.dialog
                ? QStringLiteral("a modal window was expected but never shown")
                : QStringLiteral("box \"%1\": \"%2\" was expected but never shown").arg(expected.title, expected.text));
    }
    return problems;
}

} // namespace pylo::test
