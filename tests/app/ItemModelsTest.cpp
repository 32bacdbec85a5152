// The item models of prescription entry keep the contract of Qt's item
// models through every change they go through: QAbstractItemModelTester
// checks each model after each change and fails the test on a breach.

#include "TempDirectory.h"
#include "data/DrugListTables.h"
#include "data/DrugNameDictionary.h"
#include "data/WorkDatabase.h"
#include "entry/DrugListModel.h"
#include "entry/DrugNameListModel.h"
#include "entry/RouteForm.h"

#include <QAbstractItemModelTester>
#include <QTest>

using pylo::data::DrugList;
using pylo::data::DrugListTables;
using pylo::data::DrugNameDictionary;
using pylo::data::DrugNameRow;
using pylo::data::NameIndex;
using pylo::data::NameKinds;
using pylo::data::WorkDatabase;
using pylo::entry::DrugListModel;
using pylo::entry::DrugNameListModel;
using pylo::entry::RouteListModel;

namespace {

// Values come through index() and data() as a view would read them, top row first, so a comparison
// with the result checks the order too. A model without rows gives an empty list.
QStringList column(const QAbstractItemModel& model, int column)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row) {
        values.append(model.index(row, column).data().toString());
    }
    return values;
}

// Call it before the first change to the model, because signals sent earlier go unseen. A breach
// is reported as a failure of the test function that is running.
void check(QAbstractItemModel& model)
{
    // Kept alive by the model: it checks every signal the model sends from now on.
    new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest, &model);
}

} // namespace

class ItemModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void drugListsThroughAppendDeleteAndColumnChanges();
    void drugNamesThroughOrderedListsSearchesAndTitles();
    void routes();
};

// Both models get their testers while still empty. After that the test changes the tables and
// calls reload(), so each reload is a change the tester judges.
void ItemModelsTest::drugListsThroughAppendDeleteAndColumnChanges()
{
    const pylo::test::TempDirectory directory;
    WorkDatabase database(directory.file("pylotmp.sqlite"));
    database.createTable(pylo::data::tmpParTable());
    database.createTable(pylo::data::tmpInteTable());
    DrugListTables lists(database);

    DrugListModel history(DrugList::History);
    DrugListModel prescription(DrugList::Prescription);
    check(history);
    check(prescription);
    history.reload(lists);
    prescription.reload(lists);
    QCOMPARE(prescription.rowCount(), 0);

    // The returned number identifies the row: setRoute() and deleteRow() take it below.
    const std::int64_t warfarin = lists.appendPrescription(101, "华法林");
    lists.appendPrescription(102, "阿司匹林");
    lists.appendPrescription(103, "Aspirin");
    lists.setRoute(warfarin, 1, "口服");
    lists.appendHistory(178, "青霉素");
    history.reload(lists);
    prescription.reload(lists);
    // Rows appear in the order they were appended, Chinese and English names mixed.
    QCOMPARE(column(prescription, 0), QStringList({ "华法林", "阿司匹林", "Aspirin" }));
    QCOMPARE(column(prescription, 1).first(), QStringLiteral("口服"));
    // No route was set for this row, so its second column shows this text instead of an empty
    // cell.
    QCOMPARE(column(history, 1), QStringList({ "全部/未知" }));

    lists.deleteRow(DrugList::Prescription, warfarin);
    prescription.reload(lists);
    // With the first row gone the other two move up and keep their order.
    QCOMPARE(column(prescription, 0), QStringList({ "阿司匹林", "Aspirin" }));

    // A layout may hide a column or change the order.
    prescription.setColumns({ QStringLiteral("sroute"), QStringLiteral("drugname") },
                            { QStringLiteral("给药途径"), QStringLiteral("组方药物") });
    // The name has moved from column 0 to column 1, and no reload was needed to see it there.
    QCOMPARE(column(prescription, 1), QStringList({ "阿司匹林", "Aspirin" }));
    // The column count changes while two rows are loaded, which the tester checks as well.
    prescription.setColumns({ QStringLiteral("drugname") }, { QStringLiteral("组方药物") });
    QCOMPARE(prescription.columnCount(), 1);

    lists.clear(DrugList::Prescription);
    lists.clear(DrugList::History);
    prescription.reload(lists);
    history.reload(lists);
    QCOMPARE(prescription.rowCount(), 0);
    QCOMPARE(history.rowCount(), 0);
}

void ItemModelsTest::drugNamesThroughOrderedListsSearchesAndTitles()
{
    std::vector<DrugNameRow> rows;
    rows.push_back({ 101, "华法林", " 华法林", "HUAFALIN", "C" });
    rows.push_back({ 102, "阿司匹林", " 阿司匹林", "ASIPILIN", "C" });
    // This row has no value in the field where the others hold HUAFALIN and ASIPILIN, and its last
    // field is E where theirs is C.
    rows.push_back({ 103, "Aspirin", " ASPIRIN", std::nullopt, "E" });
    // Declared before the model, which is given a pointer to it, and therefore destroyed after it.
    const DrugNameDictionary dictionary(std::move(rows));

    DrugNameListModel model;
    check(model);
    QCOMPARE(model.rowCount(), 0);
    model.setDictionary(&dictionary);
    model.showOrdered(dictionary.ordered(NameKinds::Chinese, NameIndex::DrugnameP));
    // The reverse of the order in which the rows were added: ASIPILIN sorts before HUAFALIN.
    QCOMPARE(column(model, 0), QStringList({ "阿司匹林", "华法林" }));
    model.showOrdered(dictionary.ordered(NameKinds::English, NameIndex::Searchname));
    QCOMPARE(column(model, 0), QStringList({ "Aspirin" }));
    model.showRows(dictionary.matchPinyin(NameKinds::Chinese, "%FA%"));
    // HUAFALIN contains FA and ASIPILIN does not, so one row is left.
    QCOMPARE(column(model, 0), QStringList({ "华法林" }));
    model.showRows({});
    QCOMPARE(model.rowCount(), 0);
    model.setTitle(QStringLiteral("英文名称"));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("英文名称"));
    model.setDictionary(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

void ItemModelsTest::routes()
{
    // The vectors belong to the initializer list, which lives until the loop ends, so the
    // reference stays valid in both passes.
    for (const std::vector<pylo::data::RouteRow>& routes :
         { std::vector<pylo::data::RouteRow> {},
           std::vector<pylo::data::RouteRow> { { "口服", 1 }, { "外用", 2 }, { "静脉注射", 4 } } }) {
        RouteListModel model(routes);
        // The tester is a child of this pass's model and goes with it when the pass ends.
        check(model);
        QCOMPARE(model.rowCount(), static_cast<int>(routes.size()));
        if (!routes.empty()) {
            QCOMPARE(column(model, 0), QStringList({ "口服", "外用", "静脉注射" }));
        }
    }
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(ItemModelsTest)
#include "ItemModelsTest.moc"
