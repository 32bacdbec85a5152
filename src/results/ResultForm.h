#pragma once

#include "engine/ResultCaptions.h"
#include "engine/ReviewBuilder.h"
#include "reports/DetailHandlers.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <optional>

class QFrame;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QVBoxLayout;

namespace pylo::app {
class TfrmData;
}

namespace pylo::results {

class PanelBase;
class ScreeningSource;
class TNewDupPanel;
class TNewPanel;
class TNewParSPanel;
class TNewParZPanel;

// The modal window that shows one review: drug with drug, drug with food,
// adverse reactions and duplicate therapy on four tabs, one panel per finding. Created once and
// reused; closing it releases everything the review put into it.
class TfrmResult : public QDialog
{
    Q_OBJECT

public:
    // The detail reports and the print read the data module's databases and
    // preview flag; without one (a window shown on its own) they do nothing.
    TfrmResult(ScreeningSource& source, app::TfrmData* dataModule, QWidget* owner = nullptr);
    ~TfrmResult() override;

    // The review drivers: run the review and fill the window. A failure of the
    // screening itself is logged and leaves the window empty; any other
    // failure (the reference data cannot be loaded, a text cannot be read)
    // throws after the window has been emptied.
    void GroupCheck(const engine::GroupReviewInput& input, int docLevel);
    void Single(int drugCode, const QString& drugName, int docLevel);
    // Turns the records of a review into panels, captions and counts.
    void showReview(const engine::Review& review);

    void FormShow();
    void PageControl1Change();
    // Releases the review's panels, lists and reaction scroll box; each phase
    // on its own, so that one failure cannot keep the others alive.
    void FormClose();

    // The panels of a tab's scroll box as they stand on screen, top to bottom
    // (TNewPanel on the interaction tabs; TNewParZPanel or TNewParSPanel on
    // the reaction tab, by iCheckKind; TNewDupPanel on the duplicate tab).
    QList<QObject*> panelsOnScreen(engine::ResultTab tab) const;

    int iDDCount = 0;
    int iDFCount = 0;
    int iParCount = 0;
    int iDupCount = 0;
    int iDocLevel = 0;
    int iCheckKind = 1;
    // The lists of one review: present from its driver to the close.
    std::optional<QList<QPointer<TNewPanel>>> lstDDPanels;
    std::optional<QList<QPointer<TNewPanel>>> lstDFPanels;
    std::optional<QList<QPointer<TNewParZPanel>>> lstParZPanels;
    std::optional<QList<QPointer<TNewParSPanel>>> lstParSPanels;
    std::optional<QList<QPointer<TNewDupPanel>>> lstDupPanels;

    QFrame* Panel1;
    QFrame* Panel2;
    QPushButton* btnPrint;
    QPushButton* BitBtn2;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet4;
    QScrollArea* slbBox1;
    QScrollArea* slbBox2;
    QPointer<QScrollArea> slbBox3;
    QScrollArea* slbBox4;

public slots:
    // The detail reports and the summary print; the panel is the sender.
    void DrugDrugDblClk(QObject* Sender);
    void DrugFoodDblClk(QObject* Sender);
    void DrugParZDblClk(QObject* Sender);
    void DrugParSDblClk(QObject* Sender);
    void DrugDupDblClk(QObject* Sender);
    void btnPrintClick();

public:
    void done(int result) override;
    void setVisible(bool visible) override;

    // The size the window starts at when the user has not left it larger.
    static constexpr QSize kStartSize { 558, 340 };
    // Where the window keeps its size between runs; restores the size kept there.
    void setSizeStore(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startReview(engine::CheckKind kind, int docLevel);
    // What a detail report needs of the data module; none without one.
    std::optional<reports::DetailContext> detailContext();
    QScrollArea* createScrollBox(QWidget* tab, const char* name);
    TNewPanel* addInteractionPanel(QScrollArea* box, const engine::InteractionPanel& record, bool drugFood);
    void addReactionPanel(const engine::ReactionPanel& record, engine::CheckKind kind);
    TNewDupPanel* addDuplicatePanel(const engine::DuplicatePanel& record);
    QScrollArea* boxOf(engine::ResultTab tab) const;
    // The caption and the manual's section follow the tab shown.
    void followTab(engine::ResultTab tab);
    void setCaption(engine::ResultTab tab, int checkKind);
    // The line of a tab without findings; an empty text hides it.
    void showNothingFound(QScrollArea* box, const QString& text);
    // A double-click on the panel runs the handler, guarded.
    void connectDoubleClick(PanelBase* panel, void (TfrmResult::*handler)(QObject*));

    ScreeningSource& m_source;
    app::TfrmData* m_data;
    QString m_sizeStore;
    bool m_maximized = false;
    QString m_reviewedDrug; // a single review's drug, named in the caption and on paper
};

} // namespace pylo::results
