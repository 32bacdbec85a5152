/*
 * Registers itself with the entry controller as the target of the review commands and, in the
 * other direction, answers the review commands' questions about the grids from that controller.
 * The controller and both windows are held by reference, so they must outlive this object.
 */
#include "program/EntryReviewBridge.h"

#include "app/DataForm.h"
#include "app/MainForm.h"
#include "entry/EntryController.h"

namespace pylo::program {

// The document level and the status bar are fetched through lambdas, so each use sees the main
// window's value at that moment, not the one at construction.
EntryReviewBridge::EntryReviewBridge(app::TfrmData& data, app::TfrmMain& main, entry::EntryController& entry,
                                     results::TfrmResult& result)
    : m_entry(entry)
    , m_commands(results::ReviewCommands::Context { data, result, *this, [&main] { return main.iCheckDocLevel; },
                                                    [&main] {
                                                        return main.StatusBar;
                                                    } })
{
    m_entry.setReviewCommands(this);
}

EntryReviewBridge::~EntryReviewBridge()
{
    // Runs before the members are destroyed, so the controller lets go of this object while
    // m_commands still exists.
    m_entry.setReviewCommands(nullptr);
}

void EntryReviewBridge::holdStill()
{
    // The new hold is obtained before an earlier one is dropped, so repeated calls leave one hold,
    // and a single release() ends it.
    m_hold = m_entry.holdGridsStill();
}

void EntryReviewBridge::release()
{
    m_hold.reset();
}

std::optional<results::GridDrug> EntryReviewBridge::currentGridDrug()
{
    const auto drug = m_entry.currentGridDrug();
    if (!drug) {
        return std::nullopt;
    }
    return results::GridDrug { drug->drugcode1, drug->drugname };
}

} // namespace pylo::program
