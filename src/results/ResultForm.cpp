/*
 * Shows the findings of one drug review in a modal dialog with four tabs and passes clicks on to
 * the detail reports and the summary print. GroupCheck and Single empty the window through
 * startReview, let the engine work out a review and hand it to showReview, which turns the records
 * into panels in the scroll boxes. Showing the dialog picks the first tab with findings; done()
 * keeps the window size and then frees the panels and the reaction scroll box through FormClose.
 * The optional lists hold values between startReview and FormClose, and iCheckKind tells FormClose
 * which of the two reaction lists is in use.
 */
#include "results/ResultForm.h"

#include "app/Communit.h"
#include "app/DataForm.h"
#include "app/HandlerGuard.h"
#include "app/HelpWindow.h"
#include "engine/GradingTexts.h"
#include "engine/ResultCaptions.h"
#include "gui/SongFont.h"
#include "reports/ButtonStrip.h"
#include "reports/DetailHandlers.h"
#include "reports/SummaryPrinting.h"
#include "reports/WindowSizeStore.h"
#include "results/NewDupPanel.h"
#include "results/NewPanel.h"
#include "results/NewParSPanel.h"
#include "results/NewParZPanel.h"
#include "results/ScreeningSource.h"

#include <QFrame>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <tuple>
#include <utility>

namespace pylo::results {

namespace {

// Tabs with less room beside their captions, so that the four captions fit the
// window at its start size as they stand, blanks and counts included.
class CompactTabStyle : public QProxyStyle
{
public:
    // Answers one metric itself, the horizontal room beside a tab caption, and leaves the others
    // to the wrapped style, so the tabs otherwise keep the platform's look.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        return metric == PM_TabBarTabHSpace ? kCaptionRoom : QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    static constexpr int kCaptionRoom = 4;
};

} // namespace

namespace {

// The engine's texts are UTF-8. The length is passed along, so the conversion does not stop at a
// zero byte.
QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The cast is unchecked: it relies on createScrollBox having given the box a column widget with a
// QVBoxLayout. The box must not be null.
QVBoxLayout* stackOf(const QScrollArea* box)
{
    return static_cast<QVBoxLayout*>(box->widget()->layout());
}

// Deletes the panels of a list, skipping those already gone, and discards it.
template<typename Panel> void releasePanels(std::optional<QList<QPointer<Panel>>>& list)
{
    // A list without a value was released before or never started, so a repeated call does
    // nothing.
    if (!list) {
        return;
    }
    for (const QPointer<Panel>& panel : *list) {
        // The QPointer turns null when Qt has already deleted the panel, for instance along with
        // its scroll box, and deleting null has no effect. This prevents a double delete.
        delete panel.data();
    }
    list->clear();
    list.reset();
}

// The findings the panels of a box show, top to bottom.
std::vector<engine::InteractionPanel> interactionFindings(const QList<QObject*>& panels)
{
    // Objects of another type are left out by the cast. The result keeps the order of the
    // argument, which panelsOnScreen delivers from top to bottom.
    std::vector<engine::InteractionPanel> findings;
    for (QObject* object : panels) {
        if (const auto* panel = qobject_cast<const TNewPanel*>(object)) {
            findings.push_back(panel->interactionFinding());
        }
    }
    return findings;
}

std::vector<engine::DuplicatePanel> duplicateFindings(const QList<QObject*>& panels)
{
    std::vector<engine::DuplicatePanel> findings;
    for (QObject* object : panels) {
        if (const auto* panel = qobject_cast<const TNewDupPanel*>(object)) {
            findings.push_back(panel->duplicateFinding());
        }
    }
    return findings;
}

// Casts to the shared base class, so one function serves the reaction panels of both review kinds.
std::vector<engine::ReactionPanel> reactionFindings(const QList<QObject*>& panels)
{
    std::vector<engine::ReactionPanel> findings;
    for (QObject* object : panels) {
        if (const auto* panel = qobject_cast<const ReactionPanel*>(object)) {
            findings.push_back(panel->reactionFinding());
        }
    }
    return findings;
}

// Runs one phase of the release; a failure ends that phase only.
template<typename Phase> void releasePhase(Phase phase)
{
    // The exception has to stop here because FormClose also runs from the destructor, where one
    // that escaped would end the program.
    try {
        phase();
    } catch (...) {
    }
}

} // namespace

// The source is kept as a reference and must outlive the window. dataModule may be null;
// detailContext and btnPrintClick test for that before they use it.
TfrmResult::TfrmResult(ScreeningSource& source, app::TfrmData* dataModule, QWidget* owner)
    : QDialog(owner)
    , m_source(source)
    , m_data(dataModule)
    , m_sizeStore(reports::WindowSizeStore::defaultPath())
{
    setObjectName(QStringLiteral("frmResult"));
    app::setHelpTopic(this, app::help_topic::kResult);
    setWindowTitle(QStringLiteral("组药审查"));
    setFont(gui::songFont());
    // 558 × 340 is where it starts; the user may make it larger or maximise it,
    // and the panels follow its width.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    // The start size is also the smallest size, so the user can enlarge the window but not shrink
    // it below 558 × 340.
    setMinimumSize(kStartSize);
    // Whether the window was maximised is only remembered here; setVisible applies it when the
    // window opens.
    m_maximized = reports::WindowSizeStore::restore(*this, m_sizeStore, kStartSize);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel1);

    PageControl1 = new QTabWidget(Panel1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // QWidget::setStyle does not take ownership of the style, so the tab widget is made its parent
    // and deletes it. The style is set on the tab bar alone, which leaves the rest of the window
    // unaffected.
    auto* tabStyle = new CompactTabStyle;
    tabStyle->setParent(PageControl1);
    PageControl1->tabBar()->setStyle(tabStyle);
    btnPrint = new QPushButton(QStringLiteral("打印[&P]"));
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setIcon(reports::printIcon());
    // Without this a QDialog would make the print button the default while it has the focus, and
    // Enter would print instead of going back.
    btnPrint->setAutoDefault(false);
    connect(btnPrint, &QPushButton::clicked, this, [this] { app::runGuarded([this] { btnPrintClick(); }); });

    BitBtn2 = new QPushButton(QStringLiteral("返回[&B]"));
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn2->setDefault(true);
    // Goes through the overridden done(), so this button saves the size and releases the panels
    // just as the close box does.
    connect(BitBtn2, &QPushButton::clicked, this, [this] { app::runGuarded([this] { done(1); }); });

    auto* strip = reports::makeButtonStrip(Panel1, btnPrint, BitBtn2, 4);
    Panel2 = new QFrame(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(35);
    auto* stripLayout = new QVBoxLayout(Panel2);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    stripLayout->addWidget(strip);
    auto* inner = new QVBoxLayout(Panel1);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    // The stretch factor gives all spare height to the tabs, while the button strip below stays 35
    // pixels high.
    inner->addWidget(PageControl1, 1);
    inner->addWidget(Panel2);

    // Each tab gets its layout here because createScrollBox adds the box to tab->layout() without
    // testing it.
    const auto addTab = [this](const char* name, const QString& caption) {
        auto* tab = new QWidget;
        tab->setObjectName(QLatin1String(name));
        auto* layout = new QVBoxLayout(tab);
        layout->setContentsMargins(0, 0, 0, 0);
        PageControl1->addTab(tab, caption);
        return tab;
    };
    // The order of these calls fixes the tab indexes 0 to 3. FormShow and PageControl1Change cast
    // an index straight to engine::ResultTab, so the order here and the values of that enum have
    // to stay in step.
    TabSheet1 = addTab("TabSheet1", QStringLiteral("药物与药物：0"));
    TabSheet2 = addTab("TabSheet2", QStringLiteral("药物与食物：0"));
    TabSheet3 = addTab("TabSheet3", QStringLiteral("药物不良反应：0"));
    TabSheet4 = addTab("TabSheet4", QStringLiteral("重复用药：0"));
    slbBox1 = createScrollBox(TabSheet1, "slbBox1");
    slbBox2 = createScrollBox(TabSheet2, "slbBox2");
    // There is no slbBox3 yet: startReview makes that one anew for each review and FormClose
    // deletes it, while these three boxes live as long as the window.
    slbBox4 = createScrollBox(TabSheet4, "slbBox4");
    // Connected after the tabs are in place, because adding the first tab already changes the
    // current index and would call the handler during construction.
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this] { app::runGuarded([this] { PageControl1Change(); }); });
}

TfrmResult::~TfrmResult()
{
    // After a normal close this finds the lists without values and slbBox3 null, and does nothing.
    // It matters for a window that was filled but never closed through done().
    FormClose();
}

QScrollArea* TfrmResult::createScrollBox(QWidget* tab, const char* name)
{
    auto* box = new QScrollArea(tab);
    box->setObjectName(QLatin1String(name));
    box->setFrameShape(QFrame::NoFrame);
    // Lets the column follow the width of the box, which the wrapping panels need because there is
    // no horizontal scroll bar.
    box->setWidgetResizable(true);
    // The panels take the width of the box and wrap what does not fit.
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->verticalScrollBar()->setSingleStep(20);
    // The vertical bar in the tooltip background colour.
    QPalette barPalette = box->verticalScrollBar()->palette();
    const QColor infoBk = barPalette.color(QPalette::ToolTipBase);
    barPalette.setColor(QPalette::Window, infoBk);
    barPalette.setColor(QPalette::Button, infoBk);
    box->verticalScrollBar()->setPalette(barPalette);

    // Panels go in at the top of a column whose stretch keeps them at the top.
    auto* column = new QWidget;
    column->setObjectName(QLatin1String(name) + QStringLiteral("Panels"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addStretch(1);
    // The column already has its layout at this point, as QScrollArea requires of a widget handed
    // to setWidget. From here on the scroll area owns the column.
    box->setWidget(column);
    tab->layout()->addWidget(box);
    return box;
}

// Puts the window into the empty state of a new review. FormClose must run before iCheckKind is
// overwritten, since it reads the old value to find the reaction list to release.
void TfrmResult::startReview(engine::CheckKind kind, int docLevel)
{
    // A window that was filled but never closed gives its panels up first.
    FormClose();
    // FormClose frees just the reaction list that iCheckKind names. Releasing both here makes sure
    // neither carries over when the kind changes.
    releasePanels(lstParZPanels);
    releasePanels(lstParSPanels);
    iDDCount = 0;
    iDFCount = 0;
    iParCount = 0;
    iDupCount = 0;
    iDocLevel = docLevel;
    iCheckKind = static_cast<int>(kind);
    lstDDPanels.emplace();
    lstDFPanels.emplace();
    lstDupPanels.emplace();
    // One of the two reaction lists gets a value and the other stays without one. addReactionPanel
    // dereferences the list for its kind unchecked, so it must be called with the same kind.
    if (kind == engine::CheckKind::Group) {
        lstParZPanels.emplace();
    } else {
        lstParSPanels.emplace();
    }
    slbBox3 = createScrollBox(TabSheet3, "slbBox3");
    // Printing stays off until showReview has a review that permits it, so an exception in between
    // leaves the button disabled.
    btnPrint->setEnabled(false);
}

// startReview runs here and again inside showReview. The first call empties the window before the
// engine starts, so an exception from the screening data or the engine cannot leave the previous
// patient's findings standing; the second takes kind and level from the finished review.
void TfrmResult::GroupCheck(const engine::GroupReviewInput& input, int docLevel)
{
    startReview(engine::CheckKind::Group, docLevel);
    showReview(engine::GroupCheck(m_source.screeningData(), input, docLevel));
}

// Follows the same steps as GroupCheck for one drug: empty the window first, then compute, then
// show.
void TfrmResult::Single(int drugCode, const QString& drugName, int docLevel)
{
    startReview(engine::CheckKind::Single, docLevel);
    showReview(engine::Single(m_source.screeningData(), drugCode, drugName.toStdString(), docLevel));
}

// Can also be called with a ready-made review, since it starts by emptying the window itself. A
// review that carries an error is logged and then shown like any other, with whatever records it
// holds.
void TfrmResult::showReview(const engine::Review& review)
{
    startReview(review.iCheckKind, review.iDocLevel);
    if (review.error) {
        app::WriteErrorLog(std::string_view(*review.error));
    }

    // Creation order is record order; each new panel goes on top.
    for (const auto& record : review.drugDrugPanels) {
        lstDDPanels->append(addInteractionPanel(slbBox1, record, false));
    }
    for (const auto& record : review.drugFoodPanels) {
        lstDFPanels->append(addInteractionPanel(slbBox2, record, true));
    }
    for (const auto& record : review.reactionPanels) {
        addReactionPanel(record, review.iCheckKind);
    }
    for (const auto& record : review.duplicatePanels) {
        lstDupPanels->append(addDuplicatePanel(record));
    }

    // The counts come from the review and not from the lengths of the lists. They decide the
    // opening tab and the lines for empty tabs, and go to the summary print. FormClose leaves them
    // alone; the next startReview sets them to zero.
    iDDCount = review.iDDCount;
    iDFCount = review.iDFCount;
    iParCount = review.iParCount;
    iDupCount = review.iDupCount;
    // A failed review leaves the captions as they were.
    const std::pair<QWidget*, const std::optional<std::string>*> captions[] = {
        { TabSheet1, &review.captions.TabSheet1 },
        { TabSheet2, &review.captions.TabSheet2 },
        { TabSheet3, &review.captions.TabSheet3 },
        { TabSheet4, &review.captions.TabSheet4 },
    };
    // The first * reaches the optional through the pointer, the second the text within it. An
    // optional without a value leaves that tab's caption untouched.
    for (const auto& [tab, caption] : captions) {
        if (*caption) {
            PageControl1->setTabText(PageControl1->indexOf(tab), fromUtf8(**caption));
        }
    }
    btnPrint->setEnabled(review.printEnabled);
    // Cleared for a group review, because btnPrintClick passes this name on whatever the kind and
    // would otherwise hand over the drug of an earlier single review.
    m_reviewedDrug = review.iCheckKind == engine::CheckKind::Single ? fromUtf8(review.reviewedDrug) : QString();

    // A tab without findings says so rather than stand empty.
    const std::string levelName = engine::GetDocLevelName(review.iDocLevel);
    const std::tuple<QScrollArea*, engine::ResultTab, int> tabs[] = {
        { slbBox1, engine::ResultTab::DrugDrug, iDDCount },
        { slbBox2, engine::ResultTab::DrugFood, iDFCount },
        { slbBox3.data(), engine::ResultTab::Reaction, iParCount },
        { slbBox4, engine::ResultTab::Duplicate, iDupCount },
    };
    for (const auto& [box, tab, count] : tabs) {
        // With a count of 2 the text is empty and the line is hidden; with 0 it shows the engine's
        // text for this tab and level.
        showNothingFound(box, count > 0 ? QString() : fromUtf8(engine::nothingFoundText(tab, levelName)));
    }
}

void TfrmResult::showNothingFound(QScrollArea* box, const QString& text)
{
    if (box == nullptr) {
        return;
    }
    // The line is made on first use and found again by its object name. In boxes 1, 2 and 4 it
    // survives from review to review, so a later one with findings has to hide it; in slbBox3 it
    // goes with the box.
    auto* line = box->widget()->findChild<QLabel*>(QStringLiteral("lblNothingFound"));
    if (line == nullptr) {
        line = new QLabel(box->widget());
        line->setObjectName(QStringLiteral("lblNothingFound"));
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        line->setContentsMargins(34, 12, 8, 12);
        stackOf(box)->insertWidget(0, line);
    }
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

// The caller must pick box and drugFood together: the flag chooses which detail report a
// double-click opens. The column widget owns the panel, and the list that receives the returned
// pointer only watches it through a QPointer.
TNewPanel* TfrmResult::addInteractionPanel(QScrollArea* box, const engine::InteractionPanel& record, bool drugFood)
{
    auto* panel = new TNewPanel(box->widget(), PanelBase::Children::WhenPainted);
    panel->setObjectName(fromUtf8(record.name));
    panel->setCursor(Qt::PointingHandCursor);
    panel->sDrugName = fromUtf8(record.sDrugName);
    panel->sRate = fromUtf8(record.sRate);
    panel->sGrade = fromUtf8(record.sGrade);
    panel->sDoc = fromUtf8(record.sDoc);
    panel->grading = record.grading;
    panel->sContent = fromUtf8(record.sContent);
    panel->iParam1 = record.iParam1;
    panel->iParam2 = record.iParam2;
    panel->sParam1 = fromUtf8(record.sParam1);
    panel->sParam2 = fromUtf8(record.sParam2);
    panel->MyVisible(true);
    connectDoubleClick(panel, drugFood ? &TfrmResult::DrugFoodDblClk : &TfrmResult::DrugDrugDblClk);
    // Index 0 puts the panel above the earlier ones, so records A, B, C end up as C, B, A on
    // screen while the list keeps A, B, C. The stretch at the end of the column stays last.
    stackOf(box)->insertWidget(0, panel);
    return panel;
}

void TfrmResult::addReactionPanel(const engine::ReactionPanel& record, engine::CheckKind kind)
{
    // Generic, so that both panel types get the shared fields from one place. The labels may not
    // exist yet with Children::WhenPainted, which is why the texts go into the fields.
    const auto fill = [&](auto* panel) {
        panel->setObjectName(fromUtf8(record.name));
        panel->setCursor(Qt::PointingHandCursor);
        panel->sNumber = fromUtf8(record.sNumber);
        panel->sDrugName = fromUtf8(record.sDrugName);
        panel->sSymptom = fromUtf8(record.sSymptom);
        panel->iParam1 = record.iParam1;
        panel->iParam2 = record.iParam2;
        panel->iParam3 = record.iParam3;
        panel->sParam1 = fromUtf8(record.sParam1);
        panel->sParam2 = fromUtf8(record.sParam2);
        panel->sParam3 = fromUtf8(record.sParam3);
    };
    if (kind == engine::CheckKind::Group) {
        auto* panel = new TNewParZPanel(slbBox3->widget(), PanelBase::Children::WhenPainted);
        fill(panel);
        // Only the panel of a group review has this extra field, so it is set outside the shared
        // lambda.
        panel->sParDrugName = fromUtf8(record.sParDrugName);
        panel->MyVisible(true);
        connectDoubleClick(panel, &TfrmResult::DrugParZDblClk);
        stackOf(slbBox3)->insertWidget(0, panel);
        lstParZPanels->append(panel);
    } else {
        auto* panel = new TNewParSPanel(slbBox3->widget(), PanelBase::Children::WhenPainted);
        fill(panel);
        panel->MyVisible(true);
        connectDoubleClick(panel, &TfrmResult::DrugParSDblClk);
        stackOf(slbBox3)->insertWidget(0, panel);
        lstParSPanels->append(panel);
    }
}

// Built in the same way as an interaction panel, but always in slbBox4 and with the two positions
// and the ATC prefix besides.
TNewDupPanel* TfrmResult::addDuplicatePanel(const engine::DuplicatePanel& record)
{
    auto* panel = new TNewDupPanel(slbBox4->widget(), PanelBase::Children::WhenPainted);
    panel->setObjectName(fromUtf8(record.name));
    panel->setCursor(Qt::PointingHandCursor);
    panel->sDrugName = fromUtf8(record.sDrugName);
    panel->sKind = fromUtf8(record.sKind);
    panel->sShared = fromUtf8(record.sShared);
    panel->sRate = fromUtf8(record.sRate);
    panel->sGrade = fromUtf8(record.sGrade);
    panel->sDoc = fromUtf8(record.sDoc);
    panel->grading = record.grading;
    panel->sContent = fromUtf8(record.sContent);
    panel->sAtcPrefix = fromUtf8(record.sAtcPrefix);
    panel->iPosition1 = record.iPosition1;
    panel->iPosition2 = record.iPosition2;
    panel->sParam1 = fromUtf8(record.sParam1);
    panel->sParam2 = fromUtf8(record.sParam2);
    panel->MyVisible(true);
    connectDoubleClick(panel, &TfrmResult::DrugDupDblClk);
    stackOf(slbBox4)->insertWidget(0, panel);
    return panel;
}

void TfrmResult::connectDoubleClick(PanelBase* panel, void (TfrmResult::*handler)(QObject*))
{
    // With this window as the context object, Qt drops the connection when either the panel or the
    // window is destroyed. The handler is captured by value because the lambda outlives this call.
    connect(panel, &PanelBase::dblClick, this,
            [this, handler](QObject* sender) { app::runGuarded([&] { (this->*handler)(sender); }); });
}

QScrollArea* TfrmResult::boxOf(engine::ResultTab tab) const
{
    switch (tab) {
    case engine::ResultTab::DrugDrug:
        return slbBox1;
    case engine::ResultTab::DrugFood:
        return slbBox2;
    case engine::ResultTab::Duplicate:
        return slbBox4;
    case engine::ResultTab::Reaction:
        // Leaves the switch for the final return. That result is null between FormClose and the
        // next startReview, so callers have to test it.
        break;
    }
    return slbBox3.data();
}

// Reads the layout and not the lists, because the lists are in record order, the reverse of what
// the user sees. A tab without a box gives an empty list.
QList<QObject*> TfrmResult::panelsOnScreen(engine::ResultTab tab) const
{
    const QScrollArea* box = boxOf(tab);
    QList<QObject*> panels;
    if (box == nullptr) {
        return panels;
    }
    const QVBoxLayout* stack = stackOf(box);
    // The stretch item has no widget, so the cast receives null and skips it just as it skips the
    // label.
    for (int i = 0; i < stack->count(); ++i) {
        // The panels only, not the line of an empty tab.
        if (auto* panel = qobject_cast<PanelBase*>(stack->itemAt(i)->widget())) {
            panels.append(panel);
        }
    }
    return panels;
}

void TfrmResult::followTab(engine::ResultTab tab)
{
    setCaption(tab, iCheckKind);
    app::setHelpTopic(this,
                      tab == engine::ResultTab::Duplicate ? app::help_topic::kDuplicates : app::help_topic::kResult);
}

void TfrmResult::setCaption(engine::ResultTab tab, int checkKind)
{
    // Only kind 0, a single review, adds the drug name; for a group review an empty string is
    // passed.
    setWindowTitle(fromUtf8(engine::withReviewedDrug(engine::resultWindowCaption(tab, checkKind, iDocLevel),
                                                     checkKind == 0 ? m_reviewedDrug.toStdString() : std::string())));
}

void TfrmResult::setVisible(bool visible)
{
    // The window opens as the user left it: maximised or at the kept size.
    if (visible && !isVisible()) {
        // Where it was last left; the first time, centred on its owner.
        if (const auto corner = reports::WindowSizeStore::position(*this, m_sizeStore)) {
            move(*corner);
        }
        // The state is set before the base class shows the window, so it opens maximised instead
        // of jumping to that size afterwards.
        if (m_maximized) {
            setWindowState(windowState() | Qt::WindowMaximized);
        }
    }
    QDialog::setVisible(visible);
}

void TfrmResult::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmResult::FormShow()
{
    // The first tab with findings wins, in tab order. With counts 0, 0, 3, 1 the reaction tab,
    // index 2, opens; with no findings at all it is index 0.
    int tab = 0;
    if (iDDCount > 0) {
        tab = 0;
    } else if (iDFCount > 0) {
        tab = 1;
    } else if (iParCount > 0) {
        tab = 2;
    } else if (iDupCount > 0) {
        tab = 3;
    }
    {
        // Choosing the tab here is not a change of tab.
        const QSignalBlocker blocker(PageControl1);
        PageControl1->setCurrentIndex(tab);
    }
    // The caption names the tab the user sees, not always the drug-drug one.
    followTab(static_cast<engine::ResultTab>(tab));
    // Every review starts at finding 1, wherever the last one was left.
    for (QScrollArea* box : { slbBox1, slbBox2, slbBox3.data(), slbBox4 }) {
        // slbBox3 may be null when the window is shown without a review.
        if (box != nullptr) {
            box->verticalScrollBar()->setValue(0);
            box->horizontalScrollBar()->setValue(0);
        }
    }
}

void TfrmResult::PageControl1Change()
{
    followTab(static_cast<engine::ResultTab>(PageControl1->currentIndex()));
}

void TfrmResult::done(int result)
{
    // Read before the base class hides the window, and kept in the member because the same window
    // object is shown again for the next review.
    m_maximized = isMaximized();
    reports::WindowSizeStore::save(*this, m_sizeStore);
    QDialog::done(result);
    // Comes after QDialog::done has hidden the window, so the user does not see the panels vanish.
    // Once the dialog has returned, the lists have no values.
    FormClose();
}

void TfrmResult::setSizeStore(const QString& path)
{
    // Takes effect at once on the size; position and maximised state are applied when the window
    // next goes from hidden to shown, so call this before showing it.
    m_sizeStore = path;
    m_maximized = reports::WindowSizeStore::restore(*this, m_sizeStore, kStartSize);
}

void TfrmResult::FormClose()
{
    releasePhase([this] {
        // iCheckKind must still be that of the review being closed. 1 stands for the group review,
        // whose panels are in lstParZPanels.
        if (iCheckKind == 1) {
            releasePanels(lstParZPanels);
        } else {
            releasePanels(lstParSPanels);
        }
    });
    releasePhase([this] { releasePanels(lstDupPanels); });
    releasePhase([this] { releasePanels(lstDFPanels); });
    releasePhase([this] { releasePanels(lstDDPanels); });
    // Deletes the column and the empty-tab line along with the box. The QPointer then reads null,
    // which boxOf, showNothingFound and FormShow allow for.
    releasePhase([this] { delete slbBox3.data(); });
}

// Built anew for each double-click, so it carries the preview flag as it stands at that moment.
// Without a data module or an open database there is no context, and the handlers below do
// nothing.
std::optional<reports::DetailContext> TfrmResult::detailContext()
{
    if (m_data == nullptr || m_data->db_PyloNew() == nullptr) {
        return std::nullopt;
    }
    return reports::DetailContext { *m_data->db_PyloNew(), static_cast<engine::CheckKind>(iCheckKind), this,
                                    m_data->bPreView };
}

// This and the four handlers after it work alike: they pass the clicked panel and a fresh context
// to the report function of the same name.
void TfrmResult::DrugDrugDblClk(QObject* Sender)
{
    if (const auto context = detailContext()) {
        reports::DrugDrugDblClk(Sender, *context);
    }
}

void TfrmResult::DrugFoodDblClk(QObject* Sender)
{
    if (const auto context = detailContext()) {
        reports::DrugFoodDblClk(Sender, *context);
    }
}

void TfrmResult::DrugParZDblClk(QObject* Sender)
{
    if (const auto context = detailContext()) {
        reports::DrugParZDblClk(Sender, *context);
    }
}

void TfrmResult::DrugParSDblClk(QObject* Sender)
{
    if (const auto context = detailContext()) {
        reports::DrugParSDblClk(Sender, *context);
    }
}

void TfrmResult::DrugDupDblClk(QObject* Sender)
{
    if (const auto context = detailContext()) {
        reports::DrugDupDblClk(Sender, *context);
    }
}

void TfrmResult::btnPrintClick()
{
    // A work database implies a data module, so m_data can be dereferenced further down without
    // another test.
    data::WorkDatabase* work = m_data != nullptr ? m_data->dbTmpPylo() : nullptr;
    if (work == nullptr) {
        return;
    }
    // The job is filled by position, so the order of the arguments must match its members. The
    // findings are gathered from the panels, so they reach the print in the order shown on screen.
    reports::btnPrintClick(reports::SummaryPrintJob { *work, static_cast<engine::CheckKind>(iCheckKind), iDocLevel,
                                                      iDDCount, iDFCount, iParCount,
                                                      interactionFindings(panelsOnScreen(engine::ResultTab::DrugDrug)),
                                                      interactionFindings(panelsOnScreen(engine::ResultTab::DrugFood)),
                                                      reactionFindings(panelsOnScreen(engine::ResultTab::Reaction)),
                                                      this, m_data->bPreView, iDupCount,
                                                      duplicateFindings(panelsOnScreen(engine::ResultTab::Duplicate)) },
                           m_reviewedDrug);
}

} // namespace pylo::results
