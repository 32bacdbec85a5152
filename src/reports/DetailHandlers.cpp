#include "reports/DetailHandlers.h"

#include "app/Communit.h"
#include "app/Prompter.h"
#include "engine/DetailTexts.h"
#include "reports/DrugDrugForm.h"
#include "reports/DrugParForm.h"

#include <QMetaObject>
#include <QObject>
#include <QVariant>
#include <QWidget>

namespace pylo::reports {

namespace {

std::string text(const QObject& panel, const char* name)
{
    return panel.property(name).toString().toStdString();
}

std::int32_t number(const QObject& panel, const char* name)
{
    return panel.property(name).toInt();
}

void showInteraction(const QObject& panel, const DetailContext& context, engine::InteractionPartner partner)
{
    engine::InteractionDetailInput input;
    input.partner = partner;
    input.iCheckKind = context.iCheckKind;
    input.iParam1 = number(panel, "iParam1");
    input.iParam2 = number(panel, "iParam2");
    input.sParam1 = text(panel, "sParam1");
    input.sParam2 = text(panel, "sParam2");
    input.sRate = text(panel, "sRate");
    input.sGrade = text(panel, "sGrade");
    input.sDoc = text(panel, "sDoc");
    const engine::InteractionDetail detail = engine::BuildInteractionDetail(context.reference, input);

    TfrmDrugDrug window(context.owner, context.preview);
    window.fill(detail, partner);
    if (partner == engine::InteractionPartner::Drug && context.owner != nullptr) {
        window.resize(context.owner->size());
    }
    window.FormShow();
    app::prompter().execDialog(window);
}

void showReaction(const QObject& panel, const DetailContext& context, engine::CheckKind kind)
{
    engine::ReactionDetailInput input;
    input.kind = kind;
    input.iParam1 = number(panel, "iParam1");
    input.iParam2 = number(panel, "iParam2");
    input.iParam3 = number(panel, "iParam3");
    input.sDrugName = text(panel, "sDrugName");
    if (kind == engine::CheckKind::Group) {
        input.sParDrugName = text(panel, "sParDrugName");
        input.sParam3 = text(panel, "sParam3");
    }
    const engine::ReactionDetail detail = engine::BuildReactionDetail(context.reference, input);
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

using Show = void (*)(const QObject&, const DetailContext&);

void openFromSender(const QObject* sender, const char* panelClass, Show show, const DetailContext& context,
                    const char* handler)
{
    const QObject* panel = FindPanel(sender, panelClass);
    if (panel == nullptr) {
        return;
    }
    try {
        show(*panel, context);
    } catch (const std::exception& e) {
        app::WriteErrorLog(std::string(handler) + ": " + e.what());
    }
}

} // namespace

const QObject* FindPanel(const QObject* sender, const char* className)
{
    const QString wanted = QString::fromLatin1(className);
    const QObject* candidate = sender;
    for (int level = 0; level < 5 && candidate != nullptr; ++level) {
        const QString name = QString::fromLatin1(candidate->metaObject()->className());
        if (name == wanted || name.endsWith(QStringLiteral("::") + wanted)) {
            return candidate;
        }
        candidate = candidate->parent();
    }
    return nullptr;
}

void ShowDrugDrugReport(const QObject& panel, const DetailContext& context)
{
    showInteraction(panel, context, engine::InteractionPartner::Drug);
}

void ShowDrugFoodReport(const QObject& panel, const DetailContext& context)
{
    showInteraction(panel, context, engine::InteractionPartner::Food);
}

void ShowDrugParZReport(const QObject& panel, const DetailContext& context)
{
    showReaction(panel, context, engine::CheckKind::Group);
}

void ShowDrugParSReport(const QObject& panel, const DetailContext& context)
{
    showReaction(panel, context, engine::CheckKind::Single);
}

void DrugDrugDblClk(const QObject* sender, const DetailContext& context)
{
    openFromSender(sender, "TNewPanel", ShowDrugDrugReport, context, "DrugDrugDblClk()");
}

void DrugFoodDblClk(const QObject* sender, const DetailContext& context)
{
    openFromSender(sender, "TNewPanel", ShowDrugFoodReport, context, "DrugFoodDblClk()");
}

void DrugParZDblClk(const QObject* sender, const DetailContext& context)
{
    openFromSender(sender, "TNewParZPanel", ShowDrugParZReport, context, "DrugParZDblClk()");
}

void DrugParSDblClk(const QObject* sender, const DetailContext& context)
{
    openFromSender(sender, "TNewParSPanel", ShowDrugParSReport, context, "DrugParSDblClk()");
}

} // namespace pylo::reports
