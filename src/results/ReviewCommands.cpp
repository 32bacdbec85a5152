/*
 * Carries out the two review commands, one for the whole prescription and one for the drug in the
 * current grid row. Both fill the shared result window under a wait cursor and then run it as a
 * dialog. An exception on the way is logged and the dialog is not opened.
 */
#include "results/ReviewCommands.h"

#include "app/Communit.h"
#include "app/DataForm.h"
#include "app/Prompter.h"
#include "results/ResultForm.h"
#include "results/WorkLists.h"

#include <QCoreApplication>
#include <QStatusBar>
#include <exception>
#include <memory>

namespace pylo::results {

namespace {

// Keeps the grids held still for its lifetime.
class HeldGrids
{
public:
    explicit HeldGrids(EntryGridAccess& grids)
        : m_grids(grids)
    {
        m_grids.holdStill();
    }
    // Releases the grids on an exception too, so a failed read cannot leave them frozen.
    ~HeldGrids() { m_grids.release(); }
    HeldGrids(const HeldGrids&) = delete;
    HeldGrids& operator=(const HeldGrids&) = delete;

private:
    EntryGridAccess& m_grids;
};

data::WorkDatabase& workDatabase(app::TfrmData& data)
{
    data::WorkDatabase* work = data.dbTmpPylo();
    if (work == nullptr) {
        throw std::runtime_error("The work database is not open.");
    }
    return *work;
}

} // namespace

ReviewCommands::ReviewCommands(Context context)
    : m_context(std::move(context))
{
}

int ReviewCommands::docLevel() const
{
    // Turns the setting round: 1 becomes 5 and 5 becomes 1. Without a callback 3 is used, which
    // gives 3.
    return 6 - (m_context.checkDocLevel ? m_context.checkDocLevel() : 3);
}

void ReviewCommands::showStatus(const QString& text)
{
    if (QStatusBar* bar = m_context.statusBar ? m_context.statusBar() : nullptr) {
        bar->showMessage(text);
    }
}

void ReviewCommands::actCheckAllExecute()
{
    try {
        data::WorkDatabase& work = workDatabase(m_context.data);
        if (countPrescription(work) == 0) {
            return;
        }
        // Held by pointer so that it can be dropped before a notice or the dialog opens.
        auto cursor = std::make_unique<app::WaitCursor>();
        WorkLists lists;
        {
            const HeldGrids held(m_context.grids);
            lists = readWorkLists(work);
        }
        showStatus(QStringLiteral("处方药物数目: %1,不良反应药物数目: %2")
                       .arg(lists.prescriptionCount)
                       .arg(lists.historyCount));
        // Lets the status text appear before the review blocks the event loop.
        QCoreApplication::processEvents();
        if (lists.tooMany()) {
            cursor.reset();
            app::ShowNotice(QStringLiteral("实在太多药了！"));
            return;
        }
        m_context.result.GroupCheck(lists.input, docLevel());
        cursor.reset();
        app::prompter().execDialog(m_context.result);
    } catch (const std::exception& e) {
        app::WriteErrorLog(std::string_view(e.what()));
    }
}

void ReviewCommands::actSingleExecute()
{
    try {
        const std::optional<GridDrug> drug = m_context.grids.currentGridDrug();
        if (!drug) {
            return;
        }
        {
            // The block ends the wait cursor before the dialog opens.
            const app::WaitCursor cursor;
            m_context.result.Single(drug->drugCode, drug->drugName, docLevel());
        }
        app::prompter().execDialog(m_context.result);
    } catch (const std::exception& e) {
        app::WriteErrorLog(std::string_view(e.what()));
    }
}

} // namespace pylo::results
