/*
 * Checks which duplicate-therapy cards come out when draft orders and current medications are
 * reviewed together against the demo database. Each test passes two drug lists to cardsFor, which
 * runs one group check over both, builds the cards and keeps those about duplicates. The tests
 * then compare the count, wording and indicator.
 */
#include "CdsCards.h"
#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ReviewBuilder.h"
#include "engine/ScreeningTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::serve {
namespace {

using ::testing::HasSubstr;

const std::string kDemoDatabase = std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite";

CdsDrug drug(std::int32_t code, const std::string& name)
{
    // The code is filled in for each drug, so cardsFor can dereference drugCode without checking
    // it.
    return { name, code, name, {}, {} };
}

// The cards of drafts and current medications reviewed together on the demo data.
nlohmann::ordered_json cardsFor(const std::vector<CdsDrug>& drafts, const std::vector<CdsDrug>& current)
{
    data::ReferenceDatabase db(kDemoDatabase);
    const auto tables = engine::ScreeningTables::load(db, engine::ScreeningTables::Texts::FromDatabase);
    engine::IndexedScreeningData data(db, tables);
    // The call keeps drafts and current drugs apart, while the input below merges them into one
    // prescription.
    CdsReview call { drafts, current, {}, {} };
    engine::GroupReviewInput input;
    for (const auto* list : { &drafts, &current }) {
        for (const auto& item : *list) {
            // Code and name are pushed in step, so the same index in both lists means the same
            // drug, drafts first.
            input.prescription.push_back({ *item.drugCode, engine::kAllRoutes });
            input.prescriptionNames.push_back(item.name);
        }
    }
    // Only the duplicate-therapy cards: the drugs have their food cards too.
    nlohmann::ordered_json duplicates = nlohmann::ordered_json::array();
    for (const auto& card : cardsOf(call, engine::GroupCheck(data, input, 3), db)) {
        if (card["summary"].get<std::string>().find("重复用药") != std::string::npos) {
            duplicates.push_back(card);
        }
    }
    return duplicates;
}

TEST(CdsDuplicateCards, ADraftDuplicatingACurrentMedicationGetsACard)
{
    const auto cards = cardsFor({ drug(196, "氨酚伪麻") }, { drug(108, "对乙酰氨基酚") });
    // Stops the test on a wrong count, because indexing an empty const array below would be
    // undefined behaviour.
    ASSERT_EQ(cards.size(), 1u) << cards.dump();
    EXPECT_EQ(cards[0]["summary"], "氨酚伪麻 和 对乙酰氨基酚：重复用药（相同成分：对乙酰氨基酚）");
    EXPECT_EQ(cards[0]["indicator"], "critical");
    const std::string detail = cards[0]["detail"];
    EXPECT_THAT(detail, HasSubstr("**说明**"));
    EXPECT_THAT(detail, HasSubstr("**处理**"));
}

TEST(CdsDuplicateCards, TheIndicatorFollowsTheGroupsSeverityAndCurrentPairsAloneGiveNone)
{
    const auto cards
        = cardsFor({ drug(156, "泮托拉唑"), drug(155, "埃索美拉唑") }, { drug(103, "布洛芬"), drug(104, "双氯芬酸") });
    // Drugs 103 and 104 are reviewed too, but both are current, so only the draft pair 156 and 155
    // is expected.
    ASSERT_EQ(cards.size(), 1u) << cards.dump();
    EXPECT_EQ(cards[0]["summary"], "泮托拉唑 和 埃索美拉唑：重复用药（同组药物：A02BC 质子泵抑制剂）");
    EXPECT_EQ(cards[0]["indicator"], "warning"); // moderate
    EXPECT_THAT(cards[0]["detail"].get<std::string>(), HasSubstr("质子泵抑制剂作用于同一靶点"));
}

} // namespace
} // namespace pylo::serve
