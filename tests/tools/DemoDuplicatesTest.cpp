// Duplicate therapy on the demo reference database as built: the pairs a
// pharmacist tries first, the ATC codes behind them, and what pylo-screen
// prints for them.

#include "ScreenRun.h"
#include "ScreeningImplementations.h"
#include "TempDirectory.h"
#include "engine/ReviewBuilder.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace pylo::engine {
namespace {

using nlohmann::json;
using test::Implementation;
using test::OpenedScreening;

// Joined at run time from the compile-time data directory. The pylo-screen runs below get the same
// directory through --data, so the in-process checks and the printed output read one reference
// set.
const std::string kDemoDatabase = std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite";
// A test that loops over this list demands the same result from both ways of reading the reference
// data.
constexpr Implementation kImplementations[] = { Implementation::StepByStep, Implementation::Indexed };

// One line of a prescription. The name is free text from the test and comes back in the finding,
// so two lines may share a code and differ in name, as the two miconazole products with code 112
// do.
struct Item
{
    std::int32_t code;
    const char* name;
    // Left out, the item counts for all routes. Cases where the route decides set it: 1 for oral
    // or sublingual, 2 for topical, vaginal or a patch, 4 for an injection.
    std::int32_t route = kAllRoutes;
};

// Codes and names travel in two parallel vectors, so each item must be pushed to both in the same
// order; a name at the wrong index would label another drug's finding.
Review reviewOf(ScreeningData& data, const std::vector<Item>& items, std::int32_t level = 3)
{
    GroupReviewInput input;
    for (const auto& item : items) {
        input.prescription.push_back({ item.code, item.route });
        input.prescriptionNames.emplace_back(item.name);
    }
    return GroupCheck(data, input, level);
}

// The order of the two items matters: they are prescribed in this order, and the expected drug
// line repeats it.
struct DemoPair
{
    Item first;
    Item second;
    const char* content; // the panel's sContent
};

// The text names what the two drugs share: an ingredient, or else an ATC group with its prefix.
// The ACE inhibitors 121 and 122 meet in C09AA, while 122 with the sartan 125 meets in the wider
// C09. Codes need not be equal for a same-ingredient finding: 154 and 155 share esomeprazole.
const DemoPair kDemoPairs[] = {
    { { 108, "对乙酰氨基酚" }, { 196, "氨酚伪麻" }, "相同成分：对乙酰氨基酚" },
    { { 103, "布洛芬" }, { 104, "双氯芬酸" }, "同组药物：M01A 非甾体抗炎药" },
    { { 122, "依那普利" }, { 125, "缬沙坦" }, "同组药物：C09 作用于肾素-血管紧张素系统的药物" },
    { { 114, "红霉素" }, { 115, "克拉霉素" }, "同组药物：J01FA 大环内酯类抗菌药" },
    { { 139, "左氧氟沙星" }, { 140, "莫西沙星" }, "同组药物：J01MA 氟喹诺酮类抗菌药" },
    { { 126, "螺内酯" }, { 127, "氨苯蝶啶" }, "同组药物：C03D 保钾利尿药" },
    { { 154, "奥美拉唑" }, { 155, "埃索美拉唑" }, "相同成分：埃索美拉唑" },
    { { 131, "氟西汀" }, { 132, "舍曲林" }, "同组药物：N06AB 选择性5-羟色胺再摄取抑制剂" },
    { { 190, "环孢素" }, { 191, "他克莫司" }, "同组药物：L04AD 钙调神经磷酸酶抑制剂" },
    // Further pairs of the rules the demo set holds.
    { { 121, "卡托普利" }, { 122, "依那普利" }, "同组药物：C09AA 血管紧张素转换酶抑制剂" },
    { { 124, "氯沙坦" }, { 197, "缬沙坦氢氯噻嗪" }, "同组药物：C09CA 血管紧张素Ⅱ受体拮抗剂" },
    { { 125, "缬沙坦" }, { 197, "缬沙坦氢氯噻嗪" }, "相同成分：缬沙坦" },
    { { 170, "氨氯地平" }, { 198, "氨氯地平贝那普利" }, "相同成分：氨氯地平" },
    { { 168, "非洛地平" }, { 169, "硝苯地平" }, "同组药物：C08CA 二氢吡啶类钙通道阻滞剂" },
    { { 179, "阿莫西林" }, { 182, "阿莫西林克拉维酸钾" }, "相同成分：阿莫西林" },
    { { 178, "青霉素" }, { 181, "哌拉西林" }, "同组药物：J01C 青霉素类抗菌药" },
    { { 175, "头孢曲松" }, { 176, "头孢呋辛" }, "同组药物：J01D 头孢菌素类等β-内酰胺类抗菌药" },
    { { 109, "氟康唑" }, { 110, "伊曲康唑" }, "同组药物：J02A 全身用抗真菌药（唑类等）" },
    { { 165, "庆大霉素" }, { 166, "阿米卡星" }, "同组药物：J01G 氨基糖苷类抗菌药" },
    { { 117, "辛伐他汀" }, { 118, "阿托伐他汀" }, "同组药物：C10AA HMG-CoA还原酶抑制剂（他汀类）" },
    { { 146, "多西环素" }, { 147, "米诺环素" }, "同组药物：J01AA 四环素类抗菌药" },
    { { 149, "硝酸甘油", 2 }, { 150, "单硝酸异山梨酯", 1 }, "同组药物：C01DA 有机硝酸酯类" },
    { { 151, "西地那非" }, { 152, "他达拉非" }, "同组药物：G04BE 磷酸二酯酶5抑制剂等勃起功能障碍用药" },
    { { 158, "磺胺甲噁唑" }, { 160, "复方磺胺甲噁唑" }, "相同成分：磺胺甲噁唑" },
    // A combination product duplicates what its ingredients duplicate, by their rule.
    { { 198, "氨氯地平贝那普利" }, { 169, "硝苯地平" }, "同组药物：C08CA 二氢吡啶类钙通道阻滞剂" },
    { { 122, "依那普利" }, { 198, "氨氯地平贝那普利" }, "同组药物：C09AA 血管紧张素转换酶抑制剂" },
    { { 197, "缬沙坦氢氯噻嗪" }, { 198, "氨氯地平贝那普利" }, "同组药物：C09 作用于肾素-血管紧张素系统的药物" },
    // Groups of several prefixes, and the rules of the second round.
    { { 162, "氢氯噻嗪" }, { 163, "吲达帕胺" }, "同组药物：C03AA/C03BA 噻嗪类及噻嗪样利尿药" },
    { { 197, "缬沙坦氢氯噻嗪" }, { 163, "吲达帕胺" }, "同组药物：C03AA/C03BA 噻嗪类及噻嗪样利尿药" },
    { { 171, "甲硝唑" }, { 172, "替硝唑" }, "同组药物：J01XD/P01AB 硝基咪唑类" },
    { { 183, "卡马西平" }, { 186, "奥卡西平" }, "同组药物：N03AF 甲酰胺类抗癫痫药（卡马西平、奥卡西平）" },
    { { 150, "单硝酸异山梨酯", 1 }, { 149, "硝酸甘油", 4 }, "同组药物：C01DA 有机硝酸酯类" },
    { { 112, "咪康唑乳膏", 2 }, { 112, "咪康唑栓", 2 }, "相同成分：咪康唑" },
};

TEST(DemoDuplicates, EachPairAPharmacistTriesGivesOneFinding)
{
    for (const auto implementation : kImplementations) {
        // Opened once per implementation and shared by the whole table, so the reviews of the
        // pairs also run one after another on the same data object.
        OpenedScreening opened(kDemoDatabase, implementation);
        for (const auto& pair : kDemoPairs) {
            SCOPED_TRACE(std::string(test::implementationName(implementation)) + ": " + pair.first.name + " + "
                         + pair.second.name);
            const Review review = reviewOf(opened.data(), { pair.first, pair.second });
            // Stops before duplicatePanels[0] is read when there is no finding. A count of 2 fails
            // as well: a pair that shares both an ingredient and a group must still give one
            // finding.
            ASSERT_EQ(review.iDupCount, 1);
            EXPECT_EQ(review.duplicatePanels[0].sContent, pair.content);
            // The leading number is that of the finding. The first pair expects "1. 对乙酰氨基酚 和
            // 氨酚伪麻".
            EXPECT_EQ(review.duplicatePanels[0].sDrugName,
                      std::string("1. ") + pair.first.name + " 和 " + pair.second.name);
            // The three checks before are untouched by the fourth.
            EXPECT_EQ(review.iDDCount, 0);
        }
    }
}

TEST(DemoDuplicates, WhatIsNoDuplicateIsNotReported)
{
    OpenedScreening opened(kDemoDatabase, Implementation::Indexed);
    // The route alone can settle a case: nitroglycerin by route 2 with isosorbide mononitrate by
    // route 1 is a duplicate in kDemoPairs, yet with both at route 1 the same two drugs must give
    // none.
    const struct
    {
        const char* name;
        std::vector<Item> items;
    } cases[] = {
        // Aspirin is not an NSAID of M01A; low-dose aspirin with clopidogrel is intended.
        { "aspirin and ibuprofen", { { 102, "阿司匹林" }, { 103, "布洛芬" } } },
        { "aspirin and clopidogrel", { { 102, "阿司匹林" }, { 153, "氯吡格雷" } } },
        { "topical diclofenac and oral ibuprofen", { { 104, "双氯芬酸", 2 }, { 103, "布洛芬", 1 } } },
        { "topical miconazole and oral fluconazole", { { 112, "咪康唑", 2 }, { 109, "氟康唑", 1 } } },
        { "an ACE inhibitor and a calcium-channel blocker", { { 122, "依那普利" }, { 170, "氨氯地平" } } },
        // PRN sublingual glyceryl trinitrate (its oral route) beside a long-acting nitrate or a patch.
        { "isosorbide mononitrate and sublingual nitroglycerin",
          { { 150, "单硝酸异山梨酯", 1 }, { 149, "硝酸甘油", 1 } } },
        { "a nitroglycerin patch and sublingual nitroglycerin", { { 149, "硝酸甘油", 2 }, { 149, "硝酸甘油", 1 } } },
        // One ingredient topically and systemically.
        { "gentamicin eye drops and gentamicin injection", { { 165, "庆大霉素", 2 }, { 165, "庆大霉素", 4 } } },
        { "topical and oral diclofenac", { { 104, "双氯芬酸", 2 }, { 104, "双氯芬酸", 1 } } },
        { "vaginal miconazole and oral miconazole gel", { { 112, "咪康唑", 2 }, { 112, "咪康唑", 1 } } },
        // Loop with potassium-sparing or thiazide diuretics is intended.
        { "furosemide and spironolactone", { { 164, "呋塞米" }, { 126, "螺内酯" } } },
        { "hydrochlorothiazide and furosemide", { { 162, "氢氯噻嗪" }, { 164, "呋塞米" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the duplicate count alone; a pair in this table may still raise a drug-drug
        // interaction.
        EXPECT_EQ(reviewOf(opened.data(), c.items).iDupCount, 0);
    }
}

TEST(DemoDuplicates, DuplicateProtonPumpInhibitorsHaveOneGradeWhateverTheKind)
{
    for (const auto implementation : kImplementations) {
        OpenedScreening opened(kDemoDatabase, implementation);
        const Item omeprazole { 154, "奥美拉唑" };
        const Item esomeprazole { 155, "埃索美拉唑" };
        const Item pantoprazole { 156, "泮托拉唑" };
        // Three ways to duplicate: two different inhibitors, two codes that share an ingredient,
        // and one code prescribed twice. The grade must come out the same for all three.
        for (const auto& [first, second] :
             { std::pair { esomeprazole, pantoprazole }, std::pair { omeprazole, esomeprazole },
               std::pair { omeprazole, omeprazole } }) {
            SCOPED_TRACE(std::string(test::implementationName(implementation)) + ": " + first.name + " + "
                         + second.name);
            const Review review = reviewOf(opened.data(), { first, second });
            ASSERT_EQ(review.iDupCount, 1);
            EXPECT_EQ(review.duplicatePanels[0].sGrade, "中等");
        }
    }
}

TEST(DemoDuplicates, TheGuardsHold)
{
    for (const auto implementation : kImplementations) {
        SCOPED_TRACE(test::implementationName(implementation));
        OpenedScreening opened(kDemoDatabase, implementation);
        // After a coronary stent: dual antiplatelet therapy, a PPI that spares
        // clopidogrel, a statin, an ACE inhibitor and a thiazide.
        const std::vector<Item> afterStenting = { { 102, "阿司匹林" },   { 153, "氯吡格雷" }, { 156, "泮托拉唑" },
                                                  { 118, "阿托伐他汀" }, { 122, "依那普利" }, { 162, "氢氯噻嗪" } };
        // A lower level lets through findings with weaker documentation, so an empty result at
        // level 1 is the stronger guard and level 3 is the everyday one.
        for (const std::int32_t level : { 3, 1 }) {
            const Review review = reviewOf(opened.data(), afterStenting, level);
            EXPECT_EQ(review.iDupCount, 0) << "level " << level;
            EXPECT_EQ(review.iDDCount, 0) << "level " << level;
        }
        // A cold remedy with each of its ingredients: two same-ingredient duplicates, and no more.
        const Review cold
            = reviewOf(opened.data(), { { 196, "氨酚伪麻" }, { 108, "对乙酰氨基酚" }, { 195, "伪麻黄碱" } }, 1);
        // Three drugs make three pairs. 196 shares an ingredient with 108 and another with 195,
        // while 108 and 195 share nothing, hence 2.
        ASSERT_EQ(cold.iDupCount, 2);
        for (const auto& panel : cold.duplicatePanels) {
            EXPECT_EQ(panel.sKind, "相同成分");
            EXPECT_EQ(panel.sGrade, "严重");
        }
    }
}

TEST(DemoDuplicates, EveryDrugHasAnAtcCodeAndEveryCombinationItsOwn)
{
    // Read-only, so the test can neither create a missing file nor change the data the other tests
    // read.
    SQLite::Database db(kDemoDatabase, SQLite::OPEN_READONLY);
    SQLite::Statement withoutCode(db,
                                  "SELECT drugcode1 FROM C_nametokdc WHERE needkind = 'C' AND drugcode1 NOT IN "
                                  "(SELECT drugcode1 FROM drugatc)");
    std::vector<int> missing;
    while (withoutCode.executeStep()) {
        missing.push_back(withoutCode.getColumn(0).getInt());
    }
    // The message is evaluated only when the expectation fails, so front() is called on a list
    // that holds at least one code.
    EXPECT_TRUE(missing.empty()) << missing.size() << " drugs without an ATC code, the first " << missing.front();

    // A combination product's code is none of its ingredients' codes.
    SQLite::Statement shared(db,
                             "SELECT p.drugcode1, a.atccode FROM partoingredient p "
                             "JOIN drugatc a ON a.drugcode1 = p.drugcode1 "
                             "JOIN drugatc b ON b.drugcode1 = p.ingredient AND b.atccode = a.atccode "
                             "WHERE p.drugclass = 0");
    // Alias a gives the product's codes and b those of one of its ingredients, so a returned row
    // is a code they have in common. The columns are read for the message only when there is such
    // a row.
    EXPECT_FALSE(shared.executeStep()) << shared.getColumn(0).getInt() << " " << shared.getColumn(1).getString();
    // Without a minimum, an empty partoingredient table would let the check above pass and prove
    // nothing.
    EXPECT_GE(db.execAndGet("SELECT count(DISTINCT drugcode1) FROM partoingredient WHERE drugclass = 0").getInt(), 5);
}

TEST(DemoDuplicates, PyloScreenPrintsTheFourthTabBesideTheOthers)
{
    test::TempDirectory directory;
    // Only the third item brings its own name, so the name expected for 108 has to come from the
    // reference data. The shared ingredient sits in the first and third items, with an unrelated
    // drug between them.
    const std::string review = R"({"prescription": [{"drugcode1": 108}, {"drugcode1": 101},
                                   {"drugcode1": 196, "drugname": "泰诺感冒片", "iroute": 1}, {"drugcode1": 102}]})";
    // nlohmann::json keeps keys sorted unless told to keep their order.
    const auto run = test::runScreen(directory, { "--data", PYLO_DEMO_DATA_DIR, "group" }, review);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Keeps the keys in the order they were printed; the plain json type would sort them and the
    // order check below would mean nothing.
    const nlohmann::ordered_json result = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(result["iDupCount"], 1);
    // The keys before are all there, in their order, and the new ones after them.
    std::vector<std::string> keys;
    for (const auto& [key, value] : result.items()) {
        keys.push_back(key);
    }
    // Compared as a list, so a key that is added, dropped or moved fails here.
    EXPECT_EQ(keys, (std::vector<std::string> { "review",       "status",           "error",        "docLevel",
                                                "docLevelName", "iDDCount",         "iDFCount",     "iParCount",
                                                "iDupCount",    "iDoseCount",       "printEnabled", "captions",
                                                "drugDrug",     "drugFood",         "reactions",    "duplicates",
                                                "dosing",       "dosingNotChecked", "crClMlMin",    "crClSource" }));
    // Ties the count to the number of printed panels without fixing that number.
    EXPECT_EQ(result["iDDCount"], result["drugDrug"].size());
    EXPECT_EQ(result["captions"]["TabSheet4"], "   重复用药:  1 条 ");
    // Positions count from 1, so the items at index 0 and 2 are reported as 1 and 3. For a shared
    // ingredient sAtcPrefix stays empty and sShared holds the ingredient's name.
    const json expected = { { "name", "npdu1" },
                            { "sDrugName", "1. 对乙酰氨基酚 和 泰诺感冒片" },
                            { "sKind", "相同成分" },
                            { "sShared", "对乙酰氨基酚" },
                            { "sRate", "无" },
                            { "sGrade", "严重" },
                            { "sDoc", "确证，已充分证实" },
                            { "sContent", "相同成分：对乙酰氨基酚" },
                            { "sAtcPrefix", "" },
                            { "sParam1", "对乙酰氨基酚" },
                            { "sParam2", "泰诺感冒片" },
                            { "iPosition1", 1 },
                            { "iPosition2", 3 } };
    // Dumping and parsing again turns the ordered value into a plain json, so key order plays no
    // part in this comparison. The one-element array also rules out a second finding.
    EXPECT_EQ(json::parse(result["duplicates"].dump()), json::array({ expected }));

    // The batch answers each line the same way.
    const auto batch = test::runScreen(directory, { "--data", PYLO_DEMO_DATA_DIR, "batch" },
                                       R"({"prescription": [{"drugcode1": 103}, {"drugcode1": 104}]})"
                                       "\n");
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    // Takes the text before the first newline as the answer to the one input line. Were there no
    // newline, find would return npos and substr would take the whole output.
    const json line = json::parse(batch.out.substr(0, batch.out.find('\n')));
    EXPECT_EQ(line["iDupCount"], 1);
    // For a group finding sAtcPrefix holds the bare prefix, and sShared holds the prefix followed
    // by the group's name.
    EXPECT_EQ(line["duplicates"][0]["sAtcPrefix"], "M01A");
    EXPECT_EQ(line["duplicates"][0]["sShared"], "M01A 非甾体抗炎药");
}

} // namespace
} // namespace pylo::engine
