#pragma once

#include "engine/ReviewRecords.h"

class QObject;
class QWidget;

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::reports {

// What a detail report needs besides its panel.
struct DetailContext
{
    data::ReferenceDatabase& reference;
    engine::CheckKind iCheckKind = engine::CheckKind::Group; // the result window's review kind
    QWidget* owner = nullptr; // the result window
    bool preview = true; // bPreView: preview before printing
};

// The panel of a double-click: the sender or one of its first four ancestors
// whose class is `className` (namespaces aside); null when none is.
const QObject* findPanel(const QObject* sender, const char* className);

// Each opens its report window modally for the finding and returns when it is
// closed. The texts are read afresh from the reference database; a failure to
// read them reaches the caller as DataError before any window shows.
void showDrugDrugReport(const engine::InteractionPanel& finding, const DetailContext& context);
void showDrugFoodReport(const engine::InteractionPanel& finding, const DetailContext& context);
void showDrugParZReport(const engine::ReactionPanel& finding, const DetailContext& context);
void showDrugParSReport(const engine::ReactionPanel& finding, const DetailContext& context);
void showDrugDupReport(const engine::DuplicatePanel& finding, const DetailContext& context);

// The double-click handlers: find the panel of its class above the sender
// ("TNewPanel", "TNewParZPanel", "TNewParSPanel", "TNewDupPanel") and open the
// report of the finding it hands over (InteractionFindingSource,
// ReactionFindingSource, DuplicateFindingSource);
// nothing happens when there is none. A failure to read the report is written
// to the error log and shown; it never escapes.
void DrugDrugDblClk(const QObject* sender, const DetailContext& context);
void DrugFoodDblClk(const QObject* sender, const DetailContext& context);
void DrugParZDblClk(const QObject* sender, const DetailContext& context);
void DrugParSDblClk(const QObject* sender, const DetailContext& context);
void DrugDupDblClk(const QObject* sender, const DetailContext& context);

} // namespace pylo::reports
