/*
 * Turns a double-click on a finding into its modal report. A handler looks up the panel from the
 * sender, takes the finding from it and calls the matching show function inside openReport(). That
 * function builds the texts from the reference database, fills a window, calls its FormShow() and
 * runs it through the prompter. The show functions let exceptions out, while the handlers stop
 * them in openReport(), so code that calls a show function directly has to deal with failures
 * itself.
 */
#include "reports/DetailHandlers.h"

#include "app/Communit.h"
#include "app/Prompter.h"
#include "engine/DetailTexts.h"
#include "engine/DuplicateDetail.h"
#include "reports/DrugDrugForm.h"
#include "reports/DrugDupForm.h"
#include "reports/DrugParForm.h"
#include "reports/FindingSource.h"

#include <QMetaObject>
#include <QObject>
#include <QWidget>

namespace pylo::reports {

namespace {

// Serves both drug and food reports; the partner selects the texts and is also passed to the
// window. The detail is built first, so a failed read throws before a window is constructed.
void showInteraction(const engine::InteractionPanel& finding, const DetailContext& context,
                     engine::InteractionPartner partner)
{
    const engine::InteractionDetail detail = engine::buildInteractionDetail(
        context.reference, engine::interactionDetailInputOf(finding, context.iCheckKind, partner));

    TfrmDrugDrug window(context.owner, context.preview);
    window.fill(detail, partner);
    // Only the drug report takes over the owner's size, and it does so before FormShow(). The food
    // report keeps its own size, as does a drug report without an owner.
    if (partner == engine::InteractionPartner::Drug && context.owner != nullptr) {
        window.resize(context.owner->size());
    }
    window.FormShow();
    app::prompter().execDialog(window);
}

// The kind comes from the caller and not from context.iCheckKind, so the texts and the window
// class agree with the panel that was clicked. Group opens TfrmDrugPar, any other kind
// TfrmDrugSglPar.
void showReaction(const engine::ReactionPanel& finding, const DetailContext& context, engine::CheckKind kind)
{
    const engine::ReactionDetail detail
        = engine::buildReactionDetail(context.reference, engine::reactionDetailInputOf(finding, kind));
    if (kind == engine::CheckKind::Group) {
        TfrmDrugPar window(context.owner, context.preview);
        window.fill(detail);
        window.FormShow();
        app::prompter().execDialog(window);
    } else {
        TfrmDrugSglPar window(context.owner, context.preview);
        window.fill(detail);
        window.FormShow();
        app::prompter().execDialog(window);
    }
}

// Runs a double-click's report; a failure is logged and shown, never escapes.
template<typename Show> void openReport(const char* handler, Show show)
{
    // The modal loop runs inside this block as well, so an exception that leaves execDialog() is
    // caught too. The handler's name leads the log line, as in "DrugDupDblClk(): " followed by the
    // message.
    try {
        show();
    } catch (const std::exception& e) {
        app::WriteErrorLog(std::string(handler) + ": " + e.what());
    }
}

// The class name picks the panel, then the cast checks that it really offers the finding. A null
// panel or one without that interface gives null, which the handlers take as nothing to open.
template<typename Source> const Source* findSource(const QObject* sender, const char* panelClass)
{
    return dynamic_cast<const Source*>(findPanel(sender, panelClass));
}

} // namespace

// Level 0 is the sender and levels 1 to 4 its ancestors; the nearest match wins. A panel nested
// deeper below its class than that is not found, so extra layers of widgets inside a panel can
// disable the double-click.
const QObject* findPanel(const QObject* sender, const char* className)
{
    const QString wanted = QString::fromLatin1(className);
    const QObject* candidate = sender;
    for (int level = 0; level < 5 && candidate != nullptr; ++level) {
        const QString name = QString::fromLatin1(candidate->metaObject()->className());
        // Qt reports the name with its namespace. Requiring "::" before the suffix accepts
        // "a::TNewPanel" but refuses "MyTNewPanel". Only the object's own class name is compared,
        // so a subclass with its own Q_OBJECT does not match.
        if (name == wanted || name.endsWith(QStringLiteral("::") + wanted)) {
            return candidate;
        }
        candidate = candidate->parent();
    }
    return nullptr;
}

void showDrugDrugReport(const engine::InteractionPanel& finding, const DetailContext& context)
{
    showInteraction(finding, context, engine::InteractionPartner::Drug);
}

void showDrugFoodReport(const engine::InteractionPanel& finding, const DetailContext& context)
{
    showInteraction(finding, context, engine::InteractionPartner::Food);
}

void showDrugParZReport(const engine::ReactionPanel& finding, const DetailContext& context)
{
    showReaction(finding, context, engine::CheckKind::Group);
}

void showDrugParSReport(const engine::ReactionPanel& finding, const DetailContext& context)
{
    showReaction(finding, context, engine::CheckKind::Single);
}

void showDrugDupReport(const engine::DuplicatePanel& finding, const DetailContext& context)
{
    const engine::DuplicateDetail detail = engine::buildDuplicateDetail(context.reference, finding, context.iCheckKind);
    TfrmDrugDup window(context.owner, context.preview);
    // The grading is taken straight from the finding, as the window wants it beside the detail
    // built from the database.
    window.fill(detail, finding.grading);
    window.FormShow();
    app::prompter().execDialog(window);
}

void DrugDrugDblClk(const QObject* sender, const DetailContext& context)
{
    // Drug and food findings share the class "TNewPanel", so the panel cannot tell them apart
    // here: the handler that is connected decides which report opens.
    if (const auto* panel = findSource<InteractionFindingSource>(sender, "TNewPanel")) {
        openReport("DrugDrugDblClk()", [&] { showDrugDrugReport(panel->interactionFinding(), context); });
    }
}

void DrugFoodDblClk(const QObject* sender, const DetailContext& context)
{
    if (const auto* panel = findSource<InteractionFindingSource>(sender, "TNewPanel")) {
        openReport("DrugFoodDblClk()", [&] { showDrugFoodReport(panel->interactionFinding(), context); });
    }
}

void DrugParZDblClk(const QObject* sender, const DetailContext& context)
{
    if (const auto* panel = findSource<ReactionFindingSource>(sender, "TNewParZPanel")) {
        openReport("DrugParZDblClk()", [&] { showDrugParZReport(panel->reactionFinding(), context); });
    }
}

void DrugParSDblClk(const QObject* sender, const DetailContext& context)
{
    if (const auto* panel = findSource<ReactionFindingSource>(sender, "TNewParSPanel")) {
        openReport("DrugParSDblClk()", [&] { showDrugParSReport(panel->reactionFinding(), context); });
    }
}

void DrugDupDblClk(const QObject* sender, const DetailContext& context)
{
    if (const auto* panel = findSource<DuplicateFindingSource>(sender, "TNewDupPanel")) {
        openReport("DrugDupDblClk()", [&] { showDrugDupReport(panel->duplicateFinding(), context); });
    }
}

} // namespace pylo::reports
