#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QStatusBar;

namespace pylo::app {
class TfrmData;
}

namespace pylo::results {

class TfrmResult;

// The drug under the cursor of the grid that single review acts on.
struct GridDrug
{
    std::int32_t drugCode = 0;
    QString drugName;
};

// What the review commands need of the search and list grids.
class EntryGridAccess
{
public:
    virtual ~EntryGridAccess() = default;
    // Stops the list grids' display updates and remembers their current rows.
    virtual void holdStill() = 0;
    // Switches the display updates on again and goes back to the remembered rows.
    virtual void release() = 0;
    // The current row of the grid in pCurrentGrid; none when there is no such
    // grid or it has no row.
    virtual std::optional<GridDrug> currentGridDrug() = 0;
};

// Group review (F4) and single review (F3): read the lists, run the review on
// the result window and show it modally.
class ReviewCommands
{
public:
    struct Context
    {
        app::TfrmData& data;
        TfrmResult& result;
        EntryGridAccess& grids;
        // The number of the ticked documentation-level item, 1 the strictest.
        std::function<int()> checkDocLevel;
        // Where the list counts are written; may be null.
        std::function<QStatusBar*()> statusBar;
    };

    explicit ReviewCommands(Context context);

    void actCheckAllExecute();
    void actSingleExecute();

private:
    int docLevel() const;
    void showStatus(const QString& text);

    Context m_context;
};

} // namespace pylo::results
