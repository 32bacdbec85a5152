#pragma once

#include "app/EntryCommands.h"
#include "entry/ChildRcForm.h"
#include "results/ReviewCommands.h"

#include <memory>

namespace pylo::app {
class TfrmData;
class TfrmMain;
} // namespace pylo::app

namespace pylo::entry {
class EntryController;
}

namespace pylo::program {

// Joins prescription entry to the reviews: F3 and F4 of the entry commands
// reach the review commands, and those see the list grids through the entry
// controller.
class EntryReviewBridge : public app::ReviewCommandTarget, private results::EntryGridAccess
{
public:
    EntryReviewBridge(app::TfrmData& data, app::TfrmMain& main, entry::EntryController& entry,
                      results::TfrmResult& result);
    ~EntryReviewBridge() override;
    EntryReviewBridge(const EntryReviewBridge&) = delete;
    EntryReviewBridge& operator=(const EntryReviewBridge&) = delete;

    void actSingleExecute() override { m_commands.actSingleExecute(); }
    void actCheckAllExecute() override { m_commands.actCheckAllExecute(); }

private:
    void holdStill() override;
    void release() override;
    std::optional<results::GridDrug> currentGridDrug() override;

    entry::EntryController& m_entry;
    std::unique_ptr<entry::TfrmChildRc::Hold> m_hold;
    results::ReviewCommands m_commands;
};

} // namespace pylo::program
