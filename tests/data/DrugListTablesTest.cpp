/*
 * Tests the two drug lists kept in the work database, history and prescription, and the text
 * formats that go with them. The fixture creates both tables in a fresh database file, and the
 * tests add rows, change them through the row handle that the append returned, and read them back.
 * The plain tests at the end cover the symptom code and the stored grid columns, which need no
 * database.
 */
#include "data/DrugListTables.h"

#include "TempDirectory.h"
#include "data/DataError.h"
#include "data/GridLayout.h"
#include "data/SettingsFile.h"
#include "data/WorkDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pylo::data {
namespace {

using ::testing::HasSubstr;

class DrugListTablesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The tables are created before DrugListTables is built on the database. As the members
        // are declared in this order, the lists are destroyed first and the directory last.
        m_database = std::make_unique<WorkDatabase>(m_directory.file("pylotmp.sqlite"));
        m_database->createTable(tmpParTable());
        m_database->createTable(tmpInteTable());
        m_lists = std::make_unique<DrugListTables>(*m_database);
    }

    std::vector<std::string> historyNames()
    {
        std::vector<std::string> names;
        for (const HistoryRow& row : m_lists->historyRows()) {
            names.push_back(row.drugname);
        }
        return names;
    }

    test::TempDirectory m_directory;
    std::unique_ptr<WorkDatabase> m_database;
    std::unique_ptr<DrugListTables> m_lists;
};

TEST_F(DrugListTablesTest, NewRowsStartWithAllSymptomsAndAllRoutes)
{
    m_lists->appendHistory(12, "布洛芬");
    m_lists->appendPrescription(40, "华法林");
    const auto history = m_lists->historyRows();
    ASSERT_EQ(history.size(), 1u);
    // The history row holds the symptom code with its text, the prescription row the route number
    // with its text; both start at the value for all or unknown.
    EXPECT_EQ(history[0].drugcode1, 12);
    EXPECT_EQ(history[0].sParID, "111111");
    EXPECT_EQ(history[0].spar, "全部/未知");
    EXPECT_EQ(history[0].sotherpar, "");
    const auto prescription = m_lists->prescriptionRows();
    ASSERT_EQ(prescription.size(), 1u);
    EXPECT_EQ(prescription[0].drugcode1, 40);
    EXPECT_EQ(prescription[0].iroute, 7);
    EXPECT_EQ(prescription[0].sroute, "未知/所有-ALL");
}

TEST_F(DrugListTablesTest, HistoryNamesCompareWithoutLetterCase)
{
    m_lists->appendHistory(1, "Aspirin");
    EXPECT_TRUE(m_lists->historyHasName("ASPIRIN"));
    EXPECT_TRUE(m_lists->historyHasName("aspirin"));
    // Only letter case is ignored: a trailing space or a mere beginning of the name does not
    // match.
    EXPECT_FALSE(m_lists->historyHasName("Aspirin "));
    EXPECT_FALSE(m_lists->historyHasName("Asp"));
}

TEST_F(DrugListTablesTest, RowsKeepTheirOrderAndDeleteRemovesOnlyTheMarkedRow)
{
    m_lists->appendHistory(1, "A");
    const auto second = m_lists->appendHistory(2, "B");
    m_lists->appendHistory(3, "C");
    // Drug 2 stands in both lists, so the checks below show that deleting from or clearing the
    // history leaves the prescription alone.
    m_lists->appendPrescription(2, "B");
    m_lists->deleteRow(DrugList::History, second);
    EXPECT_EQ(historyNames(), (std::vector<std::string> { "A", "C" }));
    EXPECT_EQ(m_lists->rowCount(DrugList::Prescription), 1);
    m_lists->clear(DrugList::History);
    EXPECT_EQ(m_lists->rowCount(DrugList::History), 0);
    EXPECT_EQ(m_lists->rowCount(DrugList::Prescription), 1);
}

TEST_F(DrugListTablesTest, WritesSymptomsAndRouteOfOneRow)
{
    m_lists->appendHistory(1, "A");
    const auto row = m_lists->appendHistory(2, "B");
    m_lists->setSymptoms(row, "100001", "药疹;其他反应", "头痛");
    const auto history = m_lists->historyRows();
    // The first row must keep its defaults, which shows that the update reached only the row named
    // by the handle.
    EXPECT_EQ(history[0].sParID, "111111");
    EXPECT_EQ(history[1].sParID, "100001");
    EXPECT_EQ(history[1].spar, "药疹;其他反应");
    EXPECT_EQ(history[1].sotherpar, "头痛");

    const auto drug = m_lists->appendPrescription(3, "C");
    m_lists->setRoute(drug, 1, "口服-PO");
    EXPECT_EQ(m_lists->prescriptionRows()[0].iroute, 1);
    EXPECT_EQ(m_lists->prescriptionRows()[0].sroute, "口服-PO");
    // No row has this handle, and an update that finds no row is an error, not a silent success.
    EXPECT_THROW(m_lists->setRoute(drug + 100, 1, "口服-PO"), DataError);
}

TEST_F(DrugListTablesTest, AFailedAppendThrowsAndKeepsTheOtherRows)
{
    m_lists->appendPrescription(1, "A");
    // A table the program did not create refuses the row.
    m_database->database().exec("DROP TABLE tmp_par");
    try {
        m_lists->appendHistory(2, "B");
        FAIL() << "the append should have failed";
    } catch (const DataError& e) {
        // The message has to name the table that failed.
        EXPECT_THAT(e.what(), HasSubstr("tmp_par"));
    }
    EXPECT_EQ(m_lists->rowCount(DrugList::Prescription), 1);
}

TEST(SymptomListText, NamesThePositionsHoldingOne)
{
    // Each of the six positions stands for one symptom: in 010100 the second and fourth are set,
    // giving 休克 and 恶心. All six set give the single text for all or unknown instead of a list,
    // while five are still listed one by one. No ones, or a code that is too short and holds none,
    // give an empty text.
    const std::pair<const char*, const char*> cases[] = {
        { "010100", "休克;恶心" },
        { "111111", "全部/未知" },
        { "000000", "" },
        { "100001", "药疹;其他反应" },
        { "111110", "药疹;休克;哮喘;恶心;贫血" },
        { "0000", "" },
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(symptomListText(code), text);
    }
}

TEST(GridLayout, ColumnsRoundTripInStoredOrder)
{
    // A column is stored as width, title and a T or F for read-only, separated by ";;", under its
    // field name.
    IniFile store = IniFile::parse("[dbgPar]\nspar=29;;症状;;F\ndrugname=21;;曾有不良反应药物;;T\n[other]\nx=1\n");
    const auto columns = readGridLayout(store, "dbgPar");
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].field, "spar");
    EXPECT_EQ(columns[1].title, "曾有不良反应药物");
    EXPECT_EQ(columns[1].width, 21);
    EXPECT_TRUE(columns[1].readOnly);
    EXPECT_FALSE(columns[0].readOnly);

    writeGridLayout(store, "dbgPar", { { "drugname", 30, "曾有不良反应药物", true } });
    // Writing replaces the whole section: spar, missing from the new columns, is gone, while
    // [other] stays.
    EXPECT_EQ(store.text().find("spar="), std::string::npos);
    EXPECT_EQ(store.value("dbgPar", "drugname"), std::optional<std::string>("30;;曾有不良反应药物;;T"));
    EXPECT_EQ(store.value("other", "x"), std::optional<std::string>("1"));
}

TEST(GridLayout, EntriesThatCannotBeReadAreSkipped)
{
    // In order: title and flag missing, flag missing, a width that is no number, a width of zero,
    // a flag other than T or F, and a negative width.
    const char* bad[] = { "21", "21;;title", "x;;title;;T", "0;;title;;T", "21;;title;;Y", "-3;;t;;F" };
    for (const char* value : bad) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(parseGridColumn("drugname", value).has_value());
    }
    // A title may hold the separator itself; the flag is after the last one.
    const auto odd = parseGridColumn("drugname", "21;;a;;b;;F");
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->title, "a;;b");
}

} // namespace
} // namespace pylo::data
