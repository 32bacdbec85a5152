#include "CdsCards.h"
#include "CdsRequest.h"
#include "ServeFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

json coded(const std::string& system, const std::string& code, const std::string& display)
{
    return { { "coding", json::array({ { { "system", system }, { "code", code }, { "display", display } } }) } };
}

json named(const std::string& text)
{
    return { { "text", text } };
}

json medicationRequest(const std::string& id, const json& codeable, const std::string& status = "draft")
{
    return { { "resourceType", "MedicationRequest" },
             { "id", id },
             { "status", status },
             { "intent", "order" },
             { "subject", { { "reference", "Patient/p1" } } },
             { "medicationCodeableConcept", codeable } };
}

json bundle(const std::vector<json>& resources)
{
    json entries = json::array();
    for (const auto& resource : resources) {
        entries.push_back({ { "resource", resource } });
    }
    return { { "resourceType", "Bundle" }, { "type", "collection" }, { "entry", entries } };
}

json allergy(const json& substance, const std::vector<std::string>& manifestations)
{
    json reactions = json::array();
    json manifested = json::array();
    for (const auto& text : manifestations) {
        manifested.push_back({ { "text", text } });
    }
    reactions.push_back({ { "manifestation", manifested } });
    return {
        { "resourceType", "AllergyIntolerance" }, { "id", "a1" }, { "code", substance }, { "reaction", reactions }
    };
}

json call(const std::string& hook, const json& drafts, const json& prefetch)
{
    json context = { { "userId", "Practitioner/1" }, { "patientId", "p1" }, { "draftOrders", drafts } };
    if (hook == "order-select") {
        context["selections"] = json::array(); // required by the hook
    }
    json everyKey = prefetch; // a key left out is sent as null: no such data
    for (const char* key : { "medications", "statements", "allergies" }) {
        if (!everyKey.contains(key)) {
            everyKey[key] = nullptr;
        }
    }
    return { { "hook", hook },
             { "hookInstance", "d1577c69-dfbe-44ad-ba6d-3e05e953b2ea" },
             { "context", context },
             { "prefetch", everyKey } };
}

std::vector<std::string> summaries(const json& cards)
{
    std::vector<std::string> texts;
    for (const auto& card : cards) {
        texts.push_back(card["summary"]);
    }
    return texts;
}

const json* cardWith(const json& cards, const std::string& part)
{
    for (const auto& card : cards) {
        if (card["summary"].get<std::string>().find(part) != std::string::npos) {
            return &card;
        }
    }
    return nullptr;
}

class CdsHooksTest : public ::testing::Test
{
protected:
    json post(const std::string& service, const json& body, int expectedStatus = 200)
    {
        auto client = m_server.client();
        const auto answer = postJson(*client, "/cds-services/" + service, body.dump());
        EXPECT_TRUE(answer);
        if (!answer) {
            return {};
        }
        EXPECT_EQ(answer->status, expectedStatus) << answer->body;
        return json::parse(answer->body);
    }

    RunningServer m_server { kDemoDatabase };
};

TEST_F(CdsHooksTest, DiscoveryListsTheOrderSignAndOrderSelectServices)
{
    auto client = m_server.client();
    const auto answer = client->Get("/cds-services");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    const json services = json::parse(answer->body)["services"];
    ASSERT_EQ(services.size(), 2u);
    std::set<std::string> hooks;
    for (const auto& service : services) {
        hooks.insert(service["hook"]);
        EXPECT_FALSE(service["description"].get<std::string>().empty());
        EXPECT_TRUE(service["prefetch"].contains("allergies"));
        // Each listed service answers at its own address.
        const json empty = call(service["hook"], bundle({}), json::object());
        EXPECT_EQ(post(service["id"], empty)["cards"], json::array());
    }
    EXPECT_EQ(hooks, (std::set<std::string> { "order-sign", "order-select" }));
}

// Two draft orders, one by Pylo's code and one by name, a current medication
// that cannot be matched, one that can, and an allergy with a rash.
TEST_F(CdsHooksTest, OrderSignGivesACardPerFindingOfTheDraftsAndNamesWhatItCannotMatch)
{
    const json drafts = bundle({ medicationRequest("mr1", coded("urn:pylo:drugcode1", "101", "Warfarin 5 mg")),
                                 medicationRequest("mr2", named("阿司匹林")) });
    const json prefetch
        = { { "medications",
              bundle({ medicationRequest("cur1", named("Unobtainium *bold* 10 mg"), "active"),
                       medicationRequest("cur2", coded("urn:pylo:drugcode1", "109", ""), "active"),
                       medicationRequest("cur3", named("Cefuroxime"), "stopped"),
                       medicationRequest("cur4", named("辛伐他汀"), "active") }) },
            { "allergies",
              bundle({ allergy(coded("http://snomed.info/sct", "387207008", "布洛芬"), { "Urticaria" }) }) } };
    const json cards = post("pylo-order-sign", call("order-sign", drafts, prefetch))["cards"];

    const json* unknown = cardWith(cards, "Unobtainium");
    ASSERT_NE(unknown, nullptr) << json(summaries(cards)).dump();
    EXPECT_EQ((*unknown)["indicator"], "info");
    // Text from the request is shown as itself, not as markup.
    EXPECT_THAT((*unknown)["detail"].get<std::string>(), HasSubstr("\\*bold\\*"));

    const json* pair = cardWith(cards, "华法林 和 阿司匹林");
    if (pair == nullptr) {
        pair = cardWith(cards, "阿司匹林 和 华法林");
    }
    ASSERT_NE(pair, nullptr) << json(summaries(cards)).dump();
    EXPECT_THAT((*pair)["summary"].get<std::string>(), HasSubstr("：严重 (速现)"));
    EXPECT_EQ((*pair)["indicator"], "critical");
    const std::string detail = (*pair)["detail"];
    EXPECT_THAT(detail, HasSubstr("**结果**"));
    EXPECT_THAT(detail, HasSubstr("**机制**"));
    EXPECT_THAT(detail, HasSubstr("**处理**"));
    EXPECT_EQ((*pair)["source"]["label"], kCardSource);

    // The current medication reviewed with the drafts.
    const json* withCurrent = cardWith(cards, "氟康唑");
    ASSERT_NE(withCurrent, nullptr) << json(summaries(cards)).dump();
    EXPECT_THAT((*withCurrent)["summary"].get<std::string>(), HasSubstr("华法林"));

    const json* reaction = cardWith(cards, "过敏史 布洛芬");
    ASSERT_NE(reaction, nullptr) << json(summaries(cards)).dump();
    EXPECT_THAT((*reaction)["summary"].get<std::string>(), HasSubstr("阿司匹林"));
    EXPECT_THAT((*reaction)["summary"].get<std::string>(), HasSubstr("药疹"));
    EXPECT_EQ((*reaction)["indicator"], "warning");

    // Fluconazole and simvastatin interact, but both are taken already.
    EXPECT_EQ(cardWith(cards, "氟康唑 和 辛伐他汀"), nullptr);
    // A stopped medication is not reviewed, and so not named.
    EXPECT_EQ(cardWith(cards, "头孢呋辛"), nullptr);
    for (const auto& card : cards) {
        const std::string summary = card["summary"];
        EXPECT_LT(summary.size(), 140u * 4);
        EXPECT_TRUE(summary.find("华法林") != std::string::npos || summary.find("阿司匹林") != std::string::npos
                    || card["indicator"] == "info")
            << summary;
    }
}

TEST_F(CdsHooksTest, FindingsAmongCurrentMedicationsAloneGiveNoCard)
{
    // Warfarin and aspirin are both taken already; the draft order interacts with neither.
    const json drafts = bundle({ medicationRequest("mr1", named("辛伐他汀")) });
    const json current = bundle(
        { medicationRequest("c1", named("华法林"), "active"), medicationRequest("c2", named("阿司匹林"), "active") });
    const json cards = post("pylo-order-sign", call("order-sign", drafts, { { "medications", current } }))["cards"];
    EXPECT_EQ(cardWith(cards, "华法林 和 阿司匹林"), nullptr) << cards.dump();
    EXPECT_EQ(cardWith(cards, "阿司匹林 和 华法林"), nullptr) << cards.dump();
    EXPECT_NE(cardWith(cards, "辛伐他汀 和 葡萄柚汁"), nullptr) << cards.dump();

    // The same drugs as drafts do give the card: the finding is real.
    const json both
        = bundle({ medicationRequest("mr1", named("华法林")), medicationRequest("mr2", named("阿司匹林")) });
    const json answered = post("pylo-order-sign", call("order-sign", both, json::object()))["cards"];
    EXPECT_FALSE(answered.empty());
}

TEST_F(CdsHooksTest, OrderSelectShowsTheSelectedOrdersOnly)
{
    json request = call("order-select",
                        bundle({ medicationRequest("mr1", named("华法林")), medicationRequest("mr2", named("阿司匹林")),
                                 medicationRequest("mr3", named("Fluconazole")) }),
                        json::object());
    request["context"]["selections"] = { "MedicationRequest/mr3" };
    const json cards = post("pylo-order-select", request)["cards"];
    // A drug matched by name is shown under the order's own name.
    EXPECT_NE(cardWith(cards, "华法林 和 Fluconazole"), nullptr) << cards.dump();
    EXPECT_EQ(cardWith(cards, "华法林 和 阿司匹林"), nullptr) << cards.dump();
    EXPECT_EQ(cardWith(cards, "阿司匹林 和 华法林"), nullptr) << cards.dump();
}

TEST_F(CdsHooksTest, CallsThatCannotBeReadAreRefused)
{
    const struct
    {
        std::string name;
        std::string service;
        std::string body;
        int status;
        std::string reason;
    } cases[] = {
        { "not JSON", "pylo-order-sign", "{", 400, "not valid JSON" },
        { "array", "pylo-order-sign", "[]", 400, "JSON object" },
        { "wrong hook", "pylo-order-sign", call("order-select", bundle({}), json::object()).dump(), 400,
          "answers the hook \"order-sign\"" },
        { "no context", "pylo-order-sign", R"({"hook": "order-sign"})", 400, "context" },
        { "drafts not a bundle", "pylo-order-sign",
          call("order-sign", medicationRequest("x", named("华法林")), json::object()).dump(), 400, "Bundle" },
    };
    auto client = m_server.client();
    for (const auto& wrong : cases) {
        const auto answer = postJson(*client, "/cds-services/" + wrong.service, wrong.body);
        ASSERT_TRUE(answer) << wrong.name;
        EXPECT_EQ(answer->status, wrong.status) << wrong.name;
        EXPECT_THAT(json::parse(answer->body)["error"].get<std::string>(), HasSubstr(wrong.reason)) << wrong.name;
    }

    std::vector<json> many;
    for (int i = 0; i < 2500; ++i) {
        many.push_back(medicationRequest("m" + std::to_string(i), named("华法林")));
    }
    const json tooMany = post("pylo-order-sign", call("order-sign", bundle(many), json::object()), 422);
    EXPECT_EQ(tooMany["error"], "实在太多药了！");
}

TEST(CdsSymptomsTest, ManifestationsMapToTheSixFlags)
{
    const struct
    {
        std::vector<std::string> manifestations;
        std::string flags;
        std::string other;
    } cases[] = {
        { { "Skin rash" }, "100000", "" },
        { { "Anaphylactic shock", "Wheezing" }, "011000", "" },
        { { "恶心", "溶血性贫血" }, "000110", "" },
        { { " 271807003" }, "100000", "" },
        { { "Headache", "耳鸣" }, "000001", "Headache、耳鸣" },
        { { "Urticaria", "Fever" }, "100001", "Fever" },
    };
    for (const auto& example : cases) {
        std::string other;
        EXPECT_EQ(symptomFlagsOf(example.manifestations, other), example.flags) << example.manifestations.front();
        EXPECT_EQ(other, example.other);
    }
}

TEST(CdsCardTextTest, SummariesStayUnder140CharactersAndTextIsEscaped)
{
    const std::string shortText = "华法林 和 阿司匹林：严重 (速现)";
    EXPECT_EQ(shortSummary(shortText), shortText);
    std::string exactly139;
    for (int i = 0; i < 139; ++i) {
        exactly139 += "药";
    }
    EXPECT_EQ(shortSummary(exactly139), exactly139);
    const std::string cut = shortSummary(exactly139 + "药");
    EXPECT_TRUE(cut.ends_with("…"));
    EXPECT_EQ(cut.size(), 138u * 3 + std::string("…").size());

    EXPECT_EQ(indicatorOf(engine::Severity::Major), "critical");
    EXPECT_EQ(indicatorOf(engine::Severity::Moderate), "warning");
    EXPECT_EQ(indicatorOf(engine::Severity::Minor), "info");
    EXPECT_EQ(indicatorOf(engine::Severity::NotReported), "info");
    EXPECT_EQ(markdownText("a*b_[c](d)<e>"), "a\\*b\\_\\[c\\]\\(d\\)\\<e\\>");
}

} // namespace
} // namespace pylo::serve::test
