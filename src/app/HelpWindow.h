#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace pylo::app {

// The sections of the manual, by their anchors in pylo.html: F1 opens the
// section of the window that has the focus.
namespace help_topic {
inline constexpr const char* kMain = "main";
inline constexpr const char* kSearch = "search";
inline constexpr const char* kLists = "lists";
inline constexpr const char* kRoute = "route";
inline constexpr const char* kSymptom = "symptom";
inline constexpr const char* kResult = "result";
inline constexpr const char* kInteractionDetail = "interaction-detail";
inline constexpr const char* kReactionDetail = "reaction-detail";
inline constexpr const char* kDuplicates = "duplicates";
inline constexpr const char* kDuplicateDetail = "duplicate-detail";
} // namespace help_topic

// Marks a window, and every control inside it, with its section of the manual.
void setHelpTopic(QWidget* window, const char* anchor);

// The section for a control: that of the nearest widget around it that has
// one, else the main window's.
QString helpTopicOf(const QWidget* widget);

// The manual in a window of the program, so that help needs no browser.
class HelpWindow : public QDialog
{
    Q_OBJECT

public:
    HelpWindow(const QString& manualPath, QWidget* parent);

    // Shows the manual at the section, or at its start when the anchor is
    // empty. A manual that cannot be read is reported with a warning, and
    // false is returned.
    bool showTopic(const QString& anchor);

    const QString& manualPath() const { return m_manualPath; }

    QTextBrowser* browser;

private:
    QString m_manualPath;
};

} // namespace pylo::app
