#pragma once

namespace pylo::app {

// The entry commands that are enabled together; the main window shows each
// group on its actions and toolbar buttons.
enum class CommandGroup
{
    Edit, // delete, clear
    Single,
    CheckAll,
    Go // into the history list, into the prescription
};

// The commands of the main window that work on the search list, the two lists
// of a review and the review itself. The main window's actions, toolbar
// buttons and menu items lead here; the search and list windows carry them
// out.
class EntryCommands
{
public:
    virtual ~EntryCommands() = default;

    virtual void actNewExecute() = 0;
    virtual void actDeleteExecute() = 0;
    virtual void actClearExecute() = 0;
    virtual void actSingleExecute() = 0;
    virtual void actCheckAllExecute() = 0;
    virtual void actGoParExecute() = 0;
    virtual void actGoInteExecute() = 0;
    virtual void actPickSymptomExecute() = 0;
    virtual void actPickRouteExecute() = 0;
    virtual void spdFindModalClick() = 0;
};

// The two review commands, carried out beside the result window; the entry
// commands hand F3 and F4 on to them.
class ReviewCommandTarget
{
public:
    virtual ~ReviewCommandTarget() = default;

    virtual void actSingleExecute() = 0;
    virtual void actCheckAllExecute() = 0;
};

} // namespace pylo::app
