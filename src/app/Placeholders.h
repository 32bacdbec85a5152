#pragma once

#include "app/EntryCommands.h"

#include <QWidget>

class QLineEdit;

namespace pylo::app {

// Stand-ins for the search and list windows until those windows are
// built: they take their places in the frame and in the order of creation,
// and carry nothing else but the search input box that F2 reaches.

// The search window "药物名称" in the top left of the frame.
class SearchWindowPlaceholder : public QWidget
{
    Q_OBJECT

public:
    explicit SearchWindowPlaceholder(QWidget* parent = nullptr);

    QLineEdit* edtInput;
};

// The list window "药物审查" beside it.
class ListWindowPlaceholder : public QWidget
{
    Q_OBJECT

public:
    explicit ListWindowPlaceholder(QWidget* parent = nullptr);
};

// The commands of the search and list windows do nothing until those windows
// are built.
class PendingEntryCommands : public EntryCommands
{
public:
    void actNewExecute() override { }
    void actDeleteExecute() override { }
    void actClearExecute() override { }
    void actSingleExecute() override { }
    void actCheckAllExecute() override { }
    void actGoParExecute() override { }
    void actGoInteExecute() override { }
    void actPickSymptomExecute() override { }
    void actPickRouteExecute() override { }
    void spdFindModalClick() override { }
};

} // namespace pylo::app
