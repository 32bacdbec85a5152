// The demo reference database as built: complete enough to show every kind of
// finding, and every stored text readable.

#include "data/ReferenceDatabase.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <set>

namespace pylo::data {
namespace {

const std::string kDemoDatabase = std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite";

int countOf(SQLite::Database& db, const std::string& sql)
{
    SQLite::Statement query(db, sql);
    query.executeStep();
    return query.getColumn(0).getInt();
}

TEST(DemoDatabase, HoldsEveryKindOfReferenceData)
{
    SQLite::Database db(kDemoDatabase, SQLite::OPEN_READONLY);
    EXPECT_GE(countOf(db, "SELECT count(DISTINCT drugcode1) FROM C_nametokdc WHERE needkind = 'C'"), 60);
    for (const char* kind : { "C", "Z", "E", "Y" }) {
        SCOPED_TRACE(kind);
        EXPECT_GT(countOf(db, std::string("SELECT count(*) FROM C_nametokdc WHERE needkind = '") + kind + "'"), 0);
    }
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM C_nametokdc WHERE searchname IS NULL OR drugname_p IS NULL"), 0);
    EXPECT_GE(countOf(db, "SELECT count(*) FROM interactions WHERE interactiontype = 'D'"), 25);
    EXPECT_GE(countOf(db, "SELECT count(*) FROM interactions WHERE interactiontype = 'F'"), 6);
    EXPECT_EQ(countOf(db,
                      "SELECT count(*) FROM interactions WHERE interactiontype = 'D' AND drugclass1 > "
                      "drugclass2"),
              0);
    // Every pair has all eight texts.
    EXPECT_EQ(countOf(db,
                      "SELECT count(*) FROM interactions i WHERE (SELECT count(DISTINCT texttype) FROM "
                      "interaction_text t WHERE t.drugclass1 = i.drugclass1 AND t.drugclass2 = i.drugclass2 "
                      "AND texttype IN ('CN1','CN2','WAR','EFF','MEC','MAN','DIS','REF')) <> 8"),
              0);
    for (const char* grade : { "onsetcode", "severitycode", "documentationcode" }) {
        SCOPED_TRACE(grade);
        const int expected = std::string(grade) == "onsetcode" ? 2 : std::string(grade) == "severitycode" ? 4 : 5;
        EXPECT_EQ(countOf(db, std::string("SELECT count(DISTINCT ") + grade + ") FROM interactions"), expected);
    }
    EXPECT_GE(countOf(db, "SELECT count(DISTINCT drugclass) FROM parclass WHERE drugclass <> 0"), 6);
    EXPECT_EQ(countOf(db, "SELECT count(*) FROM parmain WHERE drugclass1 = 0 AND drugclass2 = 0"), 1);
    EXPECT_GE(countOf(db, "SELECT count(DISTINCT drugcode1) FROM partoingredient WHERE drugclass = 0"), 3);
    EXPECT_EQ(countOf(db, "SELECT activitycode FROM C_administrationroute WHERE adminroutedesc = '未知/所有-ALL'"), 7);
    EXPECT_EQ(countOf(db,
                      "SELECT count(*) FROM parmain p WHERE NOT (drugclass1 = 0 AND drugclass2 = 0) AND NOT "
                      "EXISTS (SELECT 1 FROM pardrug d WHERE d.drugclass1 = p.drugclass1 AND d.drugclass2 = "
                      "p.drugclass2)"),
              0);
}

TEST(DemoDatabase, EveryTextDecodesAndWarningsNameBothParties)
{
    ReferenceDatabase reference(kDemoDatabase);
    SQLite::Database db(kDemoDatabase, SQLite::OPEN_READONLY);
    const std::pair<const char*, PairTextTable> tables[]
        = { { "interaction_text", PairTextTable::InteractionText }, { "partext", PairTextTable::ReactionText } };
    for (const auto& [name, table] : tables) {
        SQLite::Statement rows(db, std::string("SELECT drugclass1, drugclass2, texttype FROM ") + name);
        while (rows.executeStep()) {
            const int class1 = rows.getColumn(0).getInt();
            const int class2 = rows.getColumn(1).getInt();
            const std::string type = rows.getColumn(2).getString();
            SCOPED_TRACE(std::string(name) + " " + std::to_string(class1) + "," + std::to_string(class2) + " " + type);
            const auto text = reference.readPairText(table, class1, class2, type);
            ASSERT_TRUE(text.has_value());
            EXPECT_FALSE(text->empty());
            EXPECT_EQ(text->find("\xEF\xBF\xBD"), std::string::npos);
            if (type == "WAR") {
                EXPECT_NE(text->find("@A@"), std::string::npos);
                EXPECT_NE(text->find("@B@"), std::string::npos);
            }
        }
    }
}

} // namespace
} // namespace pylo::data
