#pragma once

#include "data/DrugNameSearch.h"
#include "data/GridLayout.h"
#include "entry/DrugNameListModel.h"

#include <QWidget>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace pylo::entry {

class DrugNameGrid;

// The search window "药物名称": looks drugs up in the drug-name dictionary by
// pinyin, Chinese or English name, by prefix (the whole dictionary of a name
// kind in view, moved to the first match) or by contained text (the list
// replaced by the matches). Its list is where the review lists take drugs from.
class TfrmChildDrug : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmChildDrug(QWidget* parent = nullptr);
    ~TfrmChildDrug() override;

    // The dictionary must outlive the window. Shows it in prefix mode, pinyin.
    void setDictionary(const data::DrugNameDictionary* dictionary);
    // The menus of the list use the main window's actions.
    void setMenuActions(QAction* actGoPar, QAction* actGoInte, QAction* actSingle);

    // Where the window stands and how large it is, by the screen width.
    static QRect formShowGeometry(int screenWidth);

    // Enter and 检索: searches, moves the focus to a match, says why a text is refused.
    void btnFindClick();
    // The search the pause after typing runs: the focus stays in the input
    // box, a miss leaves the text as typed, a refusal waits for Enter.
    void searchAsTyped();
    // How long typing pauses before the list follows it.
    static constexpr int kTypingPauseMs = 250;
    void cbxInputClick();
    void ScrollFoundToTop(int row);

    data::FindMode findMode() const { return m_mode; }
    // Switches the mode and shows its list: the kind's contains-mode list, or
    // the filtered dictionary from its first row.
    void setFindMode(data::FindMode mode);

    data::InputKind inputKind() const;
    // The index in force while the dictionary itself is shown.
    data::NameIndex tableIndex() const { return m_index; }
    // The list shows the dictionary itself (prefix mode), not a query.
    bool showsTable() const { return m_showsTable; }
    int rowCount() const;
    // The drug of the list's current row; none while no row is current (after
    // a search that found nothing).
    std::optional<DrugRef> currentDrug() const;

    QComboBox* cbxInput;
    QLabel* lblInput;
    QLineEdit* edtInput;
    QPushButton* btnFind;
    DrugNameGrid* dbgDrugName;
    QMenu* ppmDrugname;
    QMenu* ppmRight;
    DrugNameListModel* model;

signals:
    // A search or the switch of mode or kind changed what the list holds or
    // whether a row is current.
    void listChanged();
    // What the last search came to, for the status bar: empty after a match.
    void searchReported(const QString& message);
    // The list gained the focus or a column.
    void listFocused();

private:
    void showTable(data::NameIndex index, std::optional<std::size_t> position);
    void showContainsList();
    void selectInput();
    // No row stays current after a miss, so that no earlier match looks like a hit.
    void showMiss(const QString& text, data::InputKind kind, bool typing);
    void search(bool typing);
    // Shows the list of the kind a text was searched as, when it is not the chosen one.
    void showSearchedKind(data::InputKind kind);
    static QString kindText(data::InputKind kind);
    std::vector<data::GridColumn> columnLayout() const;

    const data::DrugNameDictionary* m_dictionary = nullptr;
    data::FindMode m_mode = data::FindMode::Prefix;
    data::NameIndex m_index = data::NameIndex::DrugnameP;
    bool m_showsTable = true;
    QTimer* m_typingPause = nullptr;
};

} // namespace pylo::entry
