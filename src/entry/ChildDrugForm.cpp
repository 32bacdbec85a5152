/*
 * Runs the drug-name search window: an input kind, a text and a find mode become a request to
 * searchDrugNames, and its outcome decides which rows the list shows and which one is current.
 * Prefix mode keeps a whole ordered list in view and moves within it, while contains mode replaces
 * the rows with the matches. Typing, through a timer, and Enter or the button both end in search,
 * which differs by its typing flag. The combo box, m_mode, m_index and m_showsTable describe the
 * list shown and must change together with it.
 */
#include "entry/ChildDrugForm.h"

#include "app/Communit.h"
#include "app/HandlerGuard.h"
#include "app/HelpWindow.h"
#include "entry/DrugNameGrid.h"
#include "entry/GridLayoutStore.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace pylo::entry {

namespace {

// The constructor reads the column layout under this name and the destructor writes it back under
// the same one.
const QString kLayoutSection = QStringLiteral("dbgDrugname");

} // namespace

TfrmChildDrug::TfrmChildDrug(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("frmChildDrug"));
    setWindowTitle(QStringLiteral("药物名称"));
    app::setHelpTopic(this, app::help_topic::kSearch);

    cbxInput = new QComboBox(this);
    cbxInput->setObjectName(QStringLiteral("cbxInput"));
    // The order of the entries is a contract: inputKind casts the combo index to data::InputKind,
    // and showSearchedKind casts the other way.
    cbxInput->addItems({ QStringLiteral("拼音"), QStringLiteral("中文"), QStringLiteral("英文") });
    cbxInput->setCurrentIndex(0);
    cbxInput->setToolTip(QStringLiteral("选择查询方式"));
    cbxInput->setStatusTip(QStringLiteral("选择查询方式"));

    lblInput = new QLabel(QStringLiteral("药物名称(F2)"), this);
    edtInput = new QLineEdit(this);
    edtInput->setObjectName(QStringLiteral("edtInput"));
    edtInput->setToolTip(QStringLiteral("输入查询内容"));
    edtInput->setStatusTip(QStringLiteral("输入查询内容"));
    lblInput->setBuddy(edtInput);
    btnFind = new QPushButton(QStringLiteral("检索"), this);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    btnFind->setToolTip(QStringLiteral("检索"));
    btnFind->setStatusTip(QStringLiteral("检索"));
    btnFind->setAutoDefault(false);

    model = new DrugNameListModel(this);
    dbgDrugName = new DrugNameGrid(this);
    dbgDrugName->setModel(model);

    ppmDrugname = new QMenu(this);
    ppmDrugname->setObjectName(QStringLiteral("ppmDrugname"));
    ppmRight = new QMenu(this);
    ppmRight->setObjectName(QStringLiteral("ppmRight"));
    dbgDrugName->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* strip = new QHBoxLayout;
    strip->setSpacing(4);
    strip->addWidget(cbxInput);
    strip->addWidget(lblInput);
    strip->addWidget(edtInput, 1);
    strip->addWidget(btnFind);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(strip);
    layout->addWidget(dbgDrugName, 1);
    setFocusProxy(edtInput);

    const auto columns = GridLayoutStore::read(GridLayoutStore::defaultPath(), kLayoutSection, columnLayout());
    model->setTitle(QString::fromStdString(columns.front().title));
    // The layout keeps the width in characters; the destructor converts the pixels back with
    // charactersFor.
    dbgDrugName->setColumnWidth(0, GridLayoutStore::pixelsFor(*dbgDrugName, columns.front().width));

    const auto find = [this] {
        app::runGuarded([this] { btnFindClick(); });
    };
    connect(btnFind, &QPushButton::clicked, this, find);
    connect(edtInput, &QLineEdit::returnPressed, this, find);
    // The list follows the name as it is typed, after a short pause.
    m_typingPause = new QTimer(this);
    // Each edit restarts the pause, so three keys typed 100 ms apart lead to one search, 250 ms
    // after the third. textEdited does not fire when the program sets the text.
    m_typingPause->setSingleShot(true);
    m_typingPause->setInterval(kTypingPauseMs);
    connect(edtInput, &QLineEdit::textEdited, m_typingPause, qOverload<>(&QTimer::start));
    connect(m_typingPause, &QTimer::timeout, this, [this] { app::runGuarded([this] { searchAsTyped(); }); });
    // Only a choice of the user counts, not a change made by the program.
    connect(cbxInput, &QComboBox::activated, this, [this] { app::runGuarded([this] { cbxInputClick(); }); });
    connect(dbgDrugName, &DrugNameGrid::addMenuRequested, this,
            [this](const QPoint& at) { ppmDrugname->popup(dbgDrugName->viewport()->mapToGlobal(at)); });
    connect(dbgDrugName, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ppmRight->popup(dbgDrugName->viewport()->mapToGlobal(at)); });
    connect(dbgDrugName, &DrugNameGrid::focusEntered, this, &TfrmChildDrug::listFocused);
    connect(dbgDrugName, &DrugNameGrid::currentRowPresenceChanged, this, &TfrmChildDrug::listChanged);
}

// The child widgets are still alive here, because QWidget deletes them after this body has run;
// the grid and the model can therefore be asked for their final width and title.
TfrmChildDrug::~TfrmChildDrug()
{
    auto columns = columnLayout();
    columns.front().width = GridLayoutStore::charactersFor(*dbgDrugName, dbgDrugName->columnWidth(0));
    columns.front().title = model->headerData(0, Qt::Horizontal).toString().toStdString();
    GridLayoutStore::write(GridLayoutStore::defaultPath(), kLayoutSection, columns);
}

std::vector<data::GridColumn> TfrmChildDrug::columnLayout() const
{
    return { { "drugname", 54, "药品名称", true } };
}

void TfrmChildDrug::setDictionary(const data::DrugNameDictionary* dictionary)
{
    m_dictionary = dictionary;
    model->setDictionary(dictionary);
    m_mode = data::FindMode::Prefix;
    // The kind is set before showTable, which reads it back through inputKind to choose the rows.
    // Setting it from code does not emit activated, so cbxInputClick does not run as well.
    cbxInput->setCurrentIndex(0);
    showTable(data::NameIndex::DrugnameP, std::size_t { 0 });
}

void TfrmChildDrug::setMenuActions(QAction* actGoPar, QAction* actGoInte, QAction* actSingle)
{
    // Clearing first lets the menus be set again without doubled entries. The main window's
    // actions survive this, since a menu deletes only actions it owns.
    ppmDrugname->clear();
    ppmDrugname->addAction(actGoPar);
    ppmDrugname->addSeparator();
    ppmDrugname->addAction(actGoInte);
    ppmRight->clear();
    ppmRight->addAction(actSingle);
}

QRect TfrmChildDrug::formShowGeometry(int screenWidth)
{
    // The limits are exclusive: a width of 800 gets 300 x 500, and 1024 gets 400 x 600.
    if (screenWidth < 800) {
        return { 0, 0, 280, 350 };
    }
    if (screenWidth < 1024) {
        return { 0, 0, 300, 500 };
    }
    return { 0, 0, 400, 600 };
}

data::InputKind TfrmChildDrug::inputKind() const
{
    // A combo box without a selection has index -1, which the clamp turns into the first kind.
    return static_cast<data::InputKind>(std::clamp(cbxInput->currentIndex(), 0, 2));
}

int TfrmChildDrug::rowCount() const
{
    return model->rowCount();
}

std::optional<DrugRef> TfrmChildDrug::currentDrug() const
{
    const QModelIndex current = dbgDrugName->currentIndex();
    if (!current.isValid()) {
        return std::nullopt;
    }
    return model->drugAt(current.row());
}

// Shows the rows of the chosen kind in the given order. A position makes that row current; without
// one, the drug that was current is looked up in the new order. The index is remembered even when
// no dictionary is set.
void TfrmChildDrug::showTable(data::NameIndex index, std::optional<std::size_t> position)
{
    m_index = index;
    m_showsTable = true;
    if (m_dictionary == nullptr) {
        return;
    }
    // Read before the model changes its rows, because afterwards the same row number may stand for
    // another drug.
    const std::optional<std::uint32_t> before = model->positionAt(dbgDrugName->currentIndex().row());
    const data::DrugRowList& rows = m_dictionary->ordered(data::kindsOf(inputKind()), index);
    model->showOrdered(rows);
    if (!position && before) {
        // Another order of the same rows: the current drug stays current.
        const auto found = std::ranges::find(rows, *before);
        // A drug that moves from row 5 to row 40 gives position 40. If it is not among the new
        // rows, the position stays empty and no row is set here.
        if (found != rows.end()) {
            position = static_cast<std::size_t>(found - rows.begin());
        }
    }
    // Callers pass position 0 without knowing whether the list has rows, so an empty list is ruled
    // out here.
    if (position && model->rowCount() > 0) {
        dbgDrugName->setCurrentIndex(model->index(static_cast<int>(*position), 0));
    }
}

// Fills the list for contains mode before a search has narrowed it. m_index keeps its value, as it
// applies to the prefix table.
void TfrmChildDrug::showContainsList()
{
    m_showsTable = false;
    if (m_dictionary == nullptr) {
        return;
    }
    const data::InputKind kind = inputKind();
    const data::NameIndex order
        = kind == data::InputKind::Pinyin ? data::NameIndex::DrugnameP : data::NameIndex::Searchname;
    model->showOrdered(m_dictionary->ordered(data::kindsOf(kind), order));
    if (model->rowCount() > 0) {
        dbgDrugName->setCurrentIndex(model->index(0, 0));
    }
}

void TfrmChildDrug::selectInput()
{
    edtInput->setFocus();
    edtInput->selectAll();
}

void TfrmChildDrug::showMiss(const QString& text, data::InputKind kind, bool typing)
{
    dbgDrugName->clearSelection();
    // Clearing the selection alone would leave the current index in place, and that is what
    // currentDrug reads.
    dbgDrugName->setCurrentIndex(QModelIndex());
    if (!typing) {
        selectInput();
    }
    emit searchReported(QStringLiteral("未找到“%1”（按%2查找）").arg(text.trimmed(), kindText(kind)));
}

QString TfrmChildDrug::kindText(data::InputKind kind)
{
    const std::string_view name = data::kindName(kind);
    // A string_view need not end in a null character, so its length is passed along.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// In prefix mode only the combo box changes here; search then reloads the table itself if the
// outcome names another index.
void TfrmChildDrug::showSearchedKind(data::InputKind kind)
{
    if (kind == inputKind()) {
        return;
    }
    // The combo box names the list shown: the kind the text was searched as.
    cbxInput->setCurrentIndex(static_cast<int>(kind));
    if (m_mode == data::FindMode::Contains) {
        showContainsList();
    }
}

void TfrmChildDrug::btnFindClick()
{
    // Stops a pending pause, so that the same text is not searched a second time just after Enter.
    m_typingPause->stop();
    search(false);
}

void TfrmChildDrug::searchAsTyped()
{
    search(true);
}

// Handles both ways of searching. With typing set, refusals are silent, the focus stays put and no
// wait cursor appears. The steps depend on each other: the kind and the table are brought into
// line with the outcome first, and only then is a row made current.
void TfrmChildDrug::search(bool typing)
{
    if (m_dictionary == nullptr) {
        return;
    }
    const data::SearchRequest request { inputKind(), m_mode, edtInput->text().toStdString(), m_index };
    std::optional<app::WaitCursor> busy;
    if (!typing && !data::trimBlanks(request.text).empty()) {
        busy.emplace();
    }
    const data::SearchOutcome outcome = data::searchDrugNames(*m_dictionary, request);
    switch (outcome.status) {
    // Nothing to search for: the list and its current row stay as they are, and no signal is sent.
    case data::SearchOutcome::Status::Empty:
        return;
    case data::SearchOutcome::Status::Refused:
        if (typing) {
            // Said when the user asks with Enter or 检索, not on every key.
            return;
        }
        showSearchedKind(outcome.kind);
        // The list follows the kind the text was taken as even when the search is refused.
        if (m_mode == data::FindMode::Prefix && outcome.index != m_index) {
            showTable(outcome.index, std::nullopt);
        }
        // The wait cursor ends before the notice opens, or it would stay on while the user reads
        // it.
        busy.reset();
        // For pinyin the text is selected so that new typing replaces it, except when it was
        // merely too long; then it stays unselected for shortening.
        if (outcome.kind == data::InputKind::Pinyin && outcome.notice != data::kTooLongNotice) {
            selectInput();
        }
        app::ShowNotice(QString::fromStdString(*outcome.notice));
        return;
    case data::SearchOutcome::Status::Found:
    case data::SearchOutcome::Status::NotFound:
        break;
    }

    showSearchedKind(outcome.kind);
    const QString found = QStringLiteral("按%1查找“%2”").arg(kindText(outcome.kind), edtInput->text().trimmed());
    if (m_mode == data::FindMode::Prefix) {
        // This must come before the position is used: it counts rows in the order of
        // outcome.index, and in another order the same number would point to a different drug.
        if (outcome.index != m_index) {
            showTable(outcome.index, std::nullopt);
        }
        if (outcome.position) {
            ScrollFoundToTop(static_cast<int>(*outcome.position));
            // While typing the focus stays in the input box.
            if (!typing) {
                dbgDrugName->setFocus();
            }
            emit searchReported(found);
        } else {
            showMiss(edtInput->text(), outcome.kind, typing);
        }
        // Sent after a hit and a miss alike, since either can change whether a row is current.
        emit listChanged();
        return;
    }

    m_showsTable = false;
    model->showRows(*outcome.rows);
    if (model->rowCount() > 0) {
        dbgDrugName->setCurrentIndex(model->index(0, 0));
        dbgDrugName->scrollToTop();
        emit searchReported(found);
    } else {
        showMiss(edtInput->text(), outcome.kind, typing);
    }
    emit listChanged();
}

// Expects a valid row of the list now shown. Scrolling comes last, because making a row current
// may itself scroll the view just far enough to reveal it.
void TfrmChildDrug::ScrollFoundToTop(int row)
{
    const QModelIndex found = model->index(row, 0);
    dbgDrugName->setCurrentIndex(found);
    // Past the end the view stops at its last page, with the found row among the rows shown.
    dbgDrugName->scrollTo(found, QAbstractItemView::PositionAtTop);
}

void TfrmChildDrug::setFindMode(data::FindMode mode)
{
    m_mode = mode;
    if (mode == data::FindMode::Contains) {
        showContainsList();
    } else {
        // The index is chosen afresh from the kind, so one left over from an earlier search does
        // not carry over.
        showTable(data::prefixIndexOf(inputKind()), std::size_t { 0 });
        emit listChanged();
    }
}

// The text in the input box is not searched again; the list of the new kind simply starts at its
// first row.
void TfrmChildDrug::cbxInputClick()
{
    if (m_mode == data::FindMode::Prefix) {
        showTable(data::prefixIndexOf(inputKind()), std::size_t { 0 });
    } else {
        showContainsList();
    }
    // The add commands follow the list the new kind shows, as after a search.
    emit listChanged();
}

} // namespace pylo::entry
