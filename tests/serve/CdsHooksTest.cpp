/*
 * Checks the CDS Hooks services from outside: the tests post JSON requests to a running server and
 * read the cards it returns. Small builders make the medication, allergy and Bundle resources,
 * call() wraps them in a hook request, and cardWith() and pairCard() then find a card by the text
 * of its summary. One fixture runs on the demo database, the other on a tiny reference filled in
 * its constructor, so that a card there can be traced to a single row. The last two tests call the
 * symptom and card text functions directly, without a server.
 */
#include "CdsCards.h"
#include "CdsRequest.h"
#include "FixtureDatabase.h"
#include "ServeFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// A concept with one coding and no "text", so the drug can be found only through the coding's own
// fields. named() is the opposite: free text and no coding.
json coded(const std::string& system, const std::string& code, const std::string& display)
{
    return { { "coding", json::array({ { { "system", system }, { "code", code }, { "display", display } } }) } };
}

json named(const std::string& text)
{
    return { { "text", text } };
}

// The default status makes a draft order; current medications are built by passing another status
// such as "active". Tests also change the result afterwards, for example its resourceType, to get
// other kinds of resource.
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
    // Starting from an array keeps "entry" an empty list, not null, when there are no resources.
    json entries = json::array();
    for (const auto& resource : resources) {
        entries.push_back({ { "resource", resource } });
    }
    return { { "resourceType", "Bundle" }, { "type", "collection" }, { "entry", entries } };
}

// Builds one reaction whatever the list holds: with no manifestations it is a reaction with an
// empty list, not an allergy without a reaction. A test that needs the latter erases the key. The
// id is fixed, so two allergies in one Bundle would share it.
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

// Builds a whole request body. The hook name is not checked here, so a test can send the body of
// one hook to the service of another.
json call(const std::string& hook, const json& drafts, const json& prefetch)
{
    json context = { { "userId", "Practitioner/1" }, { "patientId", "p1" }, { "draftOrders", drafts } };
    // The list stays empty unless the test overwrites it after the call, as the order-select test
    // does.
    if (hook == "order-select") {
        context["selections"] = json::array(); // required by the hook
    }
    json everyKey = prefetch; // a key left out is sent as null: no such data
    // Only missing keys are filled in, so a Bundle given by the caller is kept. An empty object as
    // prefetch thus ends up with three nulls.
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

// Lists the summaries for failure messages, to show which cards did arrive when an expected one is
// missing.
std::vector<std::string> summaries(const json& cards)
{
    std::vector<std::string> texts;
    for (const auto& card : cards) {
        texts.push_back(card["summary"]);
    }
    return texts;
}

// Returns the first card whose summary contains the text, or null. The pointer leads into the
// given array, so the caller must keep that array alive and unchanged while using it. A null JSON
// value has no elements and gives null as well.
const json* cardWith(const json& cards, const std::string& part)
{
    for (const auto& card : cards) {
        if (card["summary"].get<std::string>().find(part) != std::string::npos) {
            return &card;
        }
    }
    return nullptr;
}

// Characters, not bytes: each starts with a byte that is not a continuation byte.
std::size_t characterCount(const std::string& text)
{
    // The mask keeps the top two bits, which are 10 in a continuation byte. For example 药 is E8 8D
    // AF: E8 masks to C0 and is counted, 8D and AF mask to 80 and are not, which makes one
    // character.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The card of the pair, in either order of the names.
const json* pairCard(const json& cards, const std::string& first, const std::string& second)
{
    const json* card = cardWith(cards, first + " 和 " + second);
    return card != nullptr ? card : cardWith(cards, second + " 和 " + first);
}

// Uses EXPECT and an early return because ASSERT macros work only in functions returning void.
// Without an answer the failure is recorded and a null value returned, in which the lookups find
// no card; a test that expects no card therefore relies on the failure recorded here.
json postTo(RunningServer& server, const std::string& service, const json& body)
{
    auto client = server.client();
    const auto answer = postJson(*client, "/cds-services/" + service, body.dump());
    EXPECT_TRUE(answer);
    if (!answer) {
        return {};
    }
    EXPECT_EQ(answer->status, 200) << answer->body;
    return json::parse(answer->body);
}

// GoogleTest makes a new fixture object for each test, so every test here has its own server on
// the demo database.
class CdsHooksTest : public ::testing::Test
{
protected:
    // Like postTo(), but the expected status can be given, so that the body of a refusal can be
    // read too.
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
    // A set makes the check independent of the order in which the services are listed. Together
    // with the size of 2 above, it also fails if one hook is listed twice.
    std::set<std::string> hooks;
    for (const auto& service : services) {
        hooks.insert(service["hook"]);
        EXPECT_FALSE(service["description"].get<std::string>().empty());
        EXPECT_TRUE(service["prefetch"].contains("allergies"));
        // Each listed service answers at its own address.
        const json empty = call(service["hook"], bundle({}), json::object());
        // With no drafts the answer must hold an empty array; a missing "cards" key would read as
        // null and fail.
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
    // cur2 and cur4 interact with each other but are both current, which sets up the check below
    // that such a pair gives no card. cur3 is stopped and must leave no trace.
    const json prefetch
        = { { "medications",
              bundle({ medicationRequest("cur1", named("Unobtainium *bold* 10 mg"), "active"),
                       medicationRequest("cur2", coded("urn:pylo:drugcode1", "109", ""), "active"),
                       medicationRequest("cur3", named("Cefuroxime"), "stopped"),
                       medicationRequest("cur4", named("辛伐他汀"), "active") }) },
            { "allergies",
              bundle({ allergy(coded("http://snomed.info/sct", "387207008", "布洛芬"), { "Urticaria" }) }) } };
    // The array is copied out of the temporary answer, so the pointers from cardWith() stay valid
    // to the end of the test.
    const json cards = post("pylo-order-sign", call("order-sign", drafts, prefetch))["cards"];

    const json* unknown = cardWith(cards, "Unobtainium");
    ASSERT_NE(unknown, nullptr) << json(summaries(cards)).dump();
    EXPECT_EQ((*unknown)["indicator"], "info");
    // Text from the request is shown as itself, not as markup.
    EXPECT_THAT((*unknown)["detail"].get<std::string>(), HasSubstr("\\*bold\\*"));

    const json* pair = pairCard(cards, "华法林", "阿司匹林");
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

    // The allergy is to 布洛芬 but the card is about the draft 阿司匹林: the reaction carries over
    // between the two drugs. "Urticaria" counts as a rash, shown as 药疹.
    const json* reaction = cardWith(cards, "过敏史 布洛芬");
    ASSERT_NE(reaction, nullptr) << json(summaries(cards)).dump();
    EXPECT_THAT((*reaction)["summary"].get<std::string>(), HasSubstr("阿司匹林"));
    EXPECT_THAT((*reaction)["summary"].get<std::string>(), HasSubstr("药疹"));
    EXPECT_EQ((*reaction)["indicator"], "warning");

    // Fluconazole and simvastatin interact, but both are taken already.
    EXPECT_EQ(cardWith(cards, "氟康唑 和 辛伐他汀"), nullptr);
    // A stopped medication is not reviewed, and so not named (its statuses: CdsMatchingTest).
    EXPECT_EQ(cardWith(cards, "头孢呋辛"), nullptr);
    // Looked up under the request's own spelling too, since a drug matched by name is shown as the
    // order wrote it.
    EXPECT_EQ(cardWith(cards, "Cefuroxime"), nullptr);
    // Holds for all cards at once: a summary has at most 139 characters, and one that names
    // neither draft may only be informative, like the card for the unmatched medication.
    for (const auto& card : cards) {
        const std::string summary = card["summary"];
        EXPECT_LT(characterCount(summary), 140u) << summary;
        EXPECT_TRUE(summary.find("华法林") != std::string::npos || summary.find("阿司匹林") != std::string::npos
                    || card["indicator"] == "info")
            << summary;
    }
}

TEST_F(CdsHooksTest, FindingsAmongCurrentMedicationsAloneGiveNoCard)
{
    // Warfarin and aspirin are both taken already; the draft order interacts with neither.
    const json drafts = bundle({ medicationRequest("mr1", named("阿托伐他汀")) });
    const json current = bundle(
        { medicationRequest("c1", named("华法林"), "active"), medicationRequest("c2", named("阿司匹林"), "active") });
    const json cards = post("pylo-order-sign", call("order-sign", drafts, { { "medications", current } }))["cards"];
    EXPECT_EQ(cardWith(cards, "华法林 和 阿司匹林"), nullptr) << cards.dump();
    EXPECT_EQ(cardWith(cards, "阿司匹林 和 华法林"), nullptr) << cards.dump();
    // Shows that the draft was reviewed and cards were produced, so the missing pair above is not
    // just the result of an empty answer.
    EXPECT_NE(cardWith(cards, "阿托伐他汀 和 葡萄柚汁"), nullptr) << cards.dump();

    // The same drugs as drafts do give the card: the finding is real.
    const json both
        = bundle({ medicationRequest("mr1", named("华法林")), medicationRequest("mr2", named("阿司匹林")) });
    const json answered = post("pylo-order-sign", call("order-sign", both, json::object()))["cards"];
    EXPECT_NE(pairCard(answered, "华法林", "阿司匹林"), nullptr) << answered.dump();
}

// All three orders are drafts and 华法林 interacts with both others, but only mr3 is selected. The
// pair of the two unselected drafts must therefore stay out.
TEST_F(CdsHooksTest, OrderSelectShowsTheSelectedOrdersOnly)
{
    json request = call("order-select",
                        bundle({ medicationRequest("mr1", named("华法林")), medicationRequest("mr2", named("阿司匹林")),
                                 medicationRequest("mr3", named("Fluconazole")) }),
                        json::object());
    // Replaces the empty list from call(). The braces make a JSON array with one string, in the
    // form type/id that matches the draft's resourceType and id.
    request["context"]["selections"] = { "MedicationRequest/mr3" };
    const json cards = post("pylo-order-select", request)["cards"];
    // A drug matched by name is shown under the order's own name.
    EXPECT_NE(cardWith(cards, "华法林 和 Fluconazole"), nullptr) << cards.dump();
    EXPECT_EQ(cardWith(cards, "华法林 和 阿司匹林"), nullptr) << cards.dump();
    EXPECT_EQ(cardWith(cards, "阿司匹林 和 华法林"), nullptr) << cards.dump();
}

TEST_F(CdsHooksTest, CallsThatCannotBeReadAreRefused)
{
    // The bodies are kept as text, not as JSON values, so that one that does not parse can be sent
    // as well. The reason is only a part of the expected error message.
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
    // The ids differ but the drug is the same in all 2500 orders, so the refusal cannot come from
    // the number of different drugs.
    for (int i = 0; i < 2500; ++i) {
        many.push_back(medicationRequest("m" + std::to_string(i), named("华法林")));
    }
    const json tooMany = post("pylo-order-sign", call("order-sign", bundle(many), json::object()), 422);
    EXPECT_EQ(tooMany["error"], "实在太多药了！");
}

// A small reference where every way of naming a current medication or an
// allergy leads to a card only when it was read: the draft 甲药 interacts with
// 乙药, and a reaction to 丙药 covers all six symptoms.
class CdsMatchingTest : public ::testing::Test
{
protected:
    // Drug 1 (甲药) is in interaction class 10 and drugs 2, 3 and 4 in class 20, so the single
    // interaction 10–20 links the draft to each of those three. Drug 5 (丙药) has no interaction
    // class and matters only for allergies. A new row here can add cards to every test of this
    // fixture, and some of them count the cards.
    CdsMatchingTest()
    {
        m_fixture.name(1, "C", "甲药").name(2, "C", "乙药").name(2, "E", "Yiyao").name(5, "C", "丙药");
        // Two codes under one name, both in class 20: picking either one would give an interaction
        // card, which makes a guess visible.
        m_fixture.name(3, "C", "同名药").name(4, "C", "同名药");
        m_fixture.drugClass(1, 10).drugClass(2, 20).drugClass(3, 20).drugClass(4, 20);
        m_fixture.interaction({ .class1 = 10, .class2 = 20 });
        m_fixture.interactionTexts(10, 20, "甲类", "乙类");
        // Links the draft's reaction class 4 with class 7 of 丙药. The value 63 is 1+2+4+8+16+32,
        // six bits set, one for each symptom.
        m_fixture.reactionClass(1, 4).reactionClass(5, 7).reaction(4, 7, 63);
        // The rows are entered first, then the database is opened, and the server comes last
        // because it is given the path of the finished database.
        m_fixture.open();
        m_server = std::make_unique<RunningServer>(m_fixture.path());
    }

    // The only draft is 甲药, so what changes between calls is the prefetch alone.
    json cardsFor(const json& prefetch)
    {
        const json drafts = bundle({ medicationRequest("mr1", named("甲药")) });
        return postTo(*m_server, "pylo-order-sign", call("order-sign", drafts, prefetch))["cards"];
    }

    pylo::test::FixtureDatabase m_fixture;
    // Declared after the fixture database, so it is destroyed first and the server is gone before
    // its database is. A pointer, because the server can be made only once the constructor has
    // filled the database.
    std::unique_ptr<RunningServer> m_server;
};

TEST_F(CdsMatchingTest, MedicationsNoLongerTakenAreNotReviewed)
{
    const struct
    {
        const char* status;
        bool reviewed;
    } cases[] = {
        { "active", true },     { "on-hold", true },    { "stopped", false },
        { "completed", false }, { "cancelled", false }, { "entered-in-error", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // Both types are sent under the "medications" key, which gives 6 × 2 = 12 requests. Only
        // the resourceType differs between the two.
        for (const char* type : { "MedicationRequest", "MedicationStatement" }) {
            SCOPED_TRACE(type);
            json current = medicationRequest("cur1", named("乙药"), c.status);
            current["resourceType"] = type;
            const json cards = cardsFor({ { "medications", bundle({ current }) } });
            // Comparing two truth values lets one line demand the card for the statuses still
            // reviewed and its absence for the others.
            EXPECT_EQ(pairCard(cards, "甲药", "乙药") != nullptr, c.reviewed) << cards.dump();
        }
    }
}

TEST_F(CdsMatchingTest, EveryWayOfNamingTheDrugIsMatched)
{
    // Builds a medication named by reference only: the concept is removed so that it cannot be the
    // source of a match. Passing nullptr as the second argument leaves out "contained".
    const auto byReference = [](const json& medicationReference, const json& contained) {
        json resource = medicationRequest("cur1", json::object(), "active");
        resource.erase("medicationCodeableConcept");
        resource["medicationReference"] = medicationReference;
        if (!contained.is_null()) {
            resource["contained"] = json::array({ contained });
        }
        return resource;
    };
    // The id "med1" is what the reference "#med1" points to. Its display is the other name of drug
    // 2, so the expected card shows "Yiyao" and not 乙药.
    const json containedMedication
        = { { "resourceType", "Medication" }, { "id", "med1" }, { "code", coded("http://example.org", "x", "Yiyao") } };
    json statement = medicationRequest("cur1", named("乙药"), "active");
    statement["resourceType"] = "MedicationStatement";
    const struct
    {
        const char* name;
        json prefetch;
        const char* shownAs; // the order's own name for the drug
    } cases[] = {
        { "reference display",
          { { "medications", bundle({ byReference({ { "display", "乙药" } }, nullptr) }) } },
          "乙药" },
        { "contained Medication",
          { { "medications", bundle({ byReference({ { "reference", "#med1" } }, containedMedication) }) } },
          "Yiyao" },
        { "MedicationStatement", { { "statements", bundle({ statement }) } }, "乙药" },
        { "a resource, not a Bundle",
          { { "medications", medicationRequest("cur1", named("乙药"), "active") } },
          "乙药" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json cards = cardsFor(c.prefetch);
        EXPECT_NE(pairCard(cards, "甲药", c.shownAs), nullptr) << cards.dump();
        // 未审查 begins the summary for a drug that could not be matched. Its absence shows that the
        // drug was not reported as unmatched besides giving the pair.
        EXPECT_EQ(cardWith(cards, "未审查"), nullptr) << cards.dump();
    }
}

TEST_F(CdsMatchingTest, ANameOfSeveralDrugCodesMatchesNone)
{
    const json cards
        = cardsFor({ { "medications", bundle({ medicationRequest("cur1", named("同名药"), "active") }) } });
    // Either code would interact with the draft; neither is guessed.
    ASSERT_EQ(cards.size(), 1u) << cards.dump();
    EXPECT_EQ(cards[0]["summary"], "未审查的药品：同名药");
    EXPECT_EQ(cards[0]["indicator"], "info");
    EXPECT_THAT(cards[0]["detail"].get<std::string>(), HasSubstr("对应多个药品编码"));
}

TEST_F(CdsMatchingTest, AnAllergyWithoutManifestationsTakesAllSixSymptoms)
{
    json withoutManifestations = allergy(named("丙药"), {});
    // Removes the whole key, since allergy() would otherwise leave a reaction with an empty
    // manifestation list.
    withoutManifestations.erase("reaction");
    const json cards = cardsFor({ { "allergies", bundle({ withoutManifestations }) } });
    const json* reaction = cardWith(cards, "过敏史 丙药");
    ASSERT_NE(reaction, nullptr) << cards.dump();
    // The whole summary is compared, which fixes the order of the symptoms and the punctuation
    // after each. The same order applies to the flag positions in CdsSymptomsTest.
    EXPECT_EQ((*reaction)["summary"], "甲药：过敏史 丙药 (药疹;休克;哮喘;恶心;贫血;其它反应.)");

    // With one manifestation, only its symptom.
    const json rash = cardsFor({ { "allergies", bundle({ allergy(named("丙药"), { "Skin rash" }) }) } });
    ASSERT_NE(cardWith(rash, "过敏史 丙药"), nullptr) << rash.dump();
    // The reference lists all six symptoms for this pair, and the patient's own manifestation
    // narrows them to one.
    EXPECT_EQ((*cardWith(rash, "过敏史 丙药"))["summary"], "甲药：过敏史 丙药 (药疹;)");
}

TEST_F(CdsMatchingTest, AnAllergyThatCannotBeMatchedGetsAnInfoCard)
{
    const json cards = cardsFor({ { "allergies", bundle({ allergy(named("无此药"), { "Skin rash" }) }) } });
    // Exactly one card: the unmatched allergy is reported once and the draft gives none of its
    // own. Stopping here on failure also protects the indexing below.
    ASSERT_EQ(cards.size(), 1u) << cards.dump();
    EXPECT_THAT(cards[0]["summary"].get<std::string>(), HasSubstr("无此药"));
    EXPECT_EQ(cards[0]["indicator"], "info");
    EXPECT_THAT(cards[0]["detail"].get<std::string>(), HasSubstr("未参与审查"));
}

TEST(CdsSymptomsTest, ManifestationsMapToTheSixFlags)
{
    // The flags are six characters, in order rash, shock, asthma, nausea, anaemia and other.
    // "Anaphylactic shock" and "Wheezing" set the second and third: 011000. What fits none of the
    // first five sets the sixth and is returned as text, joined by "、". A numeric code is accepted
    // too, even after a leading space.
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
        // Fresh for each case, so text from an earlier one cannot show up in the comparison.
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
    // 139 characters is the longest text that is kept whole; one more makes it be cut.
    for (int i = 0; i < 139; ++i) {
        exactly139 += "药";
    }
    EXPECT_EQ(shortSummary(exactly139), exactly139);
    const std::string cut = shortSummary(exactly139 + "药");
    EXPECT_TRUE(cut.ends_with("…"));
    // The 140 characters become 138 plus the ellipsis, 139 in all. In bytes that is 138 × 3 + 3 =
    // 417, which also shows that no character was cut in half.
    EXPECT_EQ(cut.size(), 138u * 3 + std::string("…").size());

    EXPECT_EQ(indicatorOf(engine::Severity::Major), "critical");
    EXPECT_EQ(indicatorOf(engine::Severity::Moderate), "warning");
    EXPECT_EQ(indicatorOf(engine::Severity::Minor), "info");
    // A severity that is not reported is shown like a minor one.
    EXPECT_EQ(indicatorOf(engine::Severity::NotReported), "info");
    // Each of the markup characters gets one backslash before it; the doubled ones are C++
    // escapes. Letters stay as they are.
    EXPECT_EQ(markdownText("a*b_[c](d)<e>"), "a\\*b\\_\\[c\\]\\(d\\)\\<e\\>");
}

} // namespace
} // namespace pylo::serve::test
