/*
 * Ties widgets to sections of the manual and shows that manual in a dialog. A window carries its
 * section as a dynamic property, and a lookup climbs from a control through its parents to the
 * nearest mark. The anchor found is what the dialog is then asked to scroll to.
 */
#include "app/HelpWindow.h"

#include "app/Communit.h"

#include <QFile>
#include <QScrollBar>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace pylo::app {

namespace {

constexpr const char* kTopicProperty = "pyloHelpTopic";

} // namespace

void setHelpTopic(QWidget* window, const char* anchor)
{
    window->setProperty(kTopicProperty, QString::fromLatin1(anchor));
}

QString helpTopicOf(const QWidget* widget)
{
    for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
        const QVariant topic = at->property(kTopicProperty);
        // An unset property reads as an invalid QVariant, so an unmarked widget passes the search
        // on to its parent.
        if (topic.isValid()) {
            return topic.toString();
        }
    }
    return QString::fromLatin1(help_topic::kMain);
}

HelpWindow::HelpWindow(const QString& manualPath, QWidget* parent)
    : QDialog(parent)
    , browser(new QTextBrowser(this))
    , m_manualPath(manualPath)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("帮助主题"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    browser->setObjectName(QStringLiteral("browser"));
    browser->setOpenExternalLinks(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    resize(680, 560);
}

bool HelpWindow::showTopic(const QString& anchor)
{
    QFile manual(m_manualPath);
    // Opened only to test that it can be read, before anything is shown, so a failure leaves the
    // window as it was.
    if (!manual.open(QIODevice::ReadOnly)) {
        ShowWarning(QStringLiteral("帮助文件无法打开：%1（%2）").arg(m_manualPath, manual.errorString()));
        return false;
    }
    manual.close();
    show();
    raise();
    activateWindow();
    const QUrl source = QUrl::fromLocalFile(m_manualPath);
    // The page is loaded on the first call only; later calls just scroll. The fragment is dropped
    // because the manual's own links may have added one.
    if (browser->source().adjusted(QUrl::RemoveFragment) != source) {
        browser->setSource(source);
    }
    if (anchor.isEmpty()) {
        browser->verticalScrollBar()->setValue(0);
    } else {
        browser->scrollToAnchor(anchor);
    }
    return true;
}

} // namespace pylo::app
