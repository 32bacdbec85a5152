#pragma once

#include "app/Prompter.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>

namespace pylo::test {

// Answers the program's message boxes and modal windows from a script instead
// of a person, records every question, and notes each one the script did not
// expect. Installed for its lifetime.
class ScriptedPrompter : public app::Prompter
{
public:
    ScriptedPrompter();

    // The next box must have this title and text (or contain the text, when
    // whole is false); it is answered with the button given.
    void expectMessage(const QString& title, const QString& text, QMessageBox::StandardButton answer = QMessageBox::Ok,
                       bool whole = true);
    // The next question must be a modal window; the handler may look at it and
    // press its buttons, and returns the window's result.
    void expectDialog(std::function<int(QDialog&)> handler);

    QMessageBox::StandardButton message(const app::MessageRequest& request) override;
    int execDialog(QDialog& dialog) override;

    const QList<app::MessageRequest>& messages() const { return m_messages; }
    // Questions nobody expected and expectations nobody asked, in words.
    QStringList problems() const;

private:
    struct Expected
    {
        bool dialog = false;
        QString title;
        QString text;
        bool whole = true;
        QMessageBox::StandardButton answer = QMessageBox::Ok;
        std::function<int(QDialog&)> handler;
    };

    std::deque<Expected> m_script;
    QList<app::MessageRequest> m_messages;
    QStringList m_unexpected;
    app::PrompterScope m_scope;
};

} // namespace pylo::test

// Fails the test when the prompter met a question it did not expect or kept
// an answer nobody asked for.
#define PYLO_VERIFY_PROMPTER(prompter)                                                                                 \
    QVERIFY2((prompter).problems().isEmpty(), qPrintable((prompter).problems().join(QLatin1Char('\n'))))
