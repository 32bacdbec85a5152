/*
 * Stands between the entry controller and the review commands: it signs on with the controller for
 * as long as it lives and translates grid requests into controller calls. Controller, data module
 * and windows are borrowed and have to live longer than the link.
 */
#include "program/ReviewLink.h"

#include "app/DataForm.h"
#include "app/MainForm.h"
#include "entry/EntryController.h"

namespace pylo::program {

ReviewLink::ReviewLink(app::TfrmData& data, app::TfrmMain& main, entry::EntryController& entry,
                       results::TfrmResult& result)
    : m_entry(entry)
    , m_commands(results::ReviewCommands::Context { data, result, *this, [&main] { return main.iCheckDocLevel; },
                                                    [&main] {
                                                        // Asked for at each use, so the commands do not keep
                                                        // a copy of the pointer from construction.
                                                        return main.StatusBar;
                                                    } })
{
    m_entry.setReviewCommands(this);
}

ReviewLink::~ReviewLink()
{
    // Withdraws the pointer given out in the constructor, which would otherwise dangle in the
    // controller.
    m_entry.setReviewCommands(nullptr);
}

void ReviewLink::holdStill()
{
    m_hold = m_entry.holdGridsStill();
}

void ReviewLink::release()
{
    m_hold.reset();
}

std::optional<results::GridDrug> ReviewLink::currentGridDrug()
{
    const auto drug = m_entry.currentGridDrug();
    if (!drug) {
        // No current drug in the grid is passed on as an empty optional, not as a drug with empty
        // fields.
        return std::nullopt;
    }
    return results::GridDrug { drug->drugcode1, drug->drugname };
}

} // namespace pylo::program
