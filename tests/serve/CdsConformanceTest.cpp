// What a CDS Hooks 2.0 client may rely on, one table of calls for each rule:
// the request's required members, the cards' form, and the open discovery list.
#include "CdsCards.h"
#include "ClosedPort.h"
#include "JwtVerifier.h"
#include "ServeFixture.h"
#include "TestCertificate.h"
#include "TestFhirServer.h"
#include "TestSigningKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The patient every fixture belongs to unless a test names another: order and allergyTo default to
// it, and hookCall puts it into the context. Expected refusals and queries below spell it out as
// "p1", so a new value here has to be carried into those texts too.
constexpr const char* kPatient = "p1";

// The concept has a text and no coding, so the name is all the service has to recognise the drug
// by.
json drugNamed(const std::string& text)
{
    // Both pairs of braces are needed: the JSON library makes an object from a braced list whose
    // elements are all pairs starting with a string.
    return { { "text", text } };
}

// One builder serves both sides of a check: with status "draft" it is an order in the context,
// with "active" a medication the patient already takes. The id reappears in refusals, as in
// "MedicationRequest/mr2 belongs to Patient/p2".
json order(const std::string& id, const json& medication, const std::string& status = "draft",
           const std::string& patient = kPatient)
{
    return { { "resourceType", "MedicationRequest" },
             { "id", id },
             { "status", status },
             { "intent", "order" },
             { "subject", { { "reference", "Patient/" + patient } } },
             { "medicationCodeableConcept", medication } };
}

// The id is fixed, so refusals about an allergy always read "AllergyIntolerance/a1". Neither
// clinicalStatus nor verificationStatus is set; a test that needs one adds it to the returned
// object.
json allergyTo(const std::string& substance, const std::string& patient = kPatient)
{
    // json::array states outright that reaction and manifestation are lists of one element, since
    // bare braces around a single value may also be read as that value itself.
    return { { "resourceType", "AllergyIntolerance" },
             { "id", "a1" },
             { "patient", { { "reference", "Patient/" + patient } } },
             { "code", { { "text", substance } } },
             { "reaction", json::array({ { { "manifestation", json::array({ { { "text", "Urticaria" } } }) } } }) } };
}

// A status as FHIR R4 codes it.
json statusConcept(const std::string& code)
{
    // No system and no text go with the code, so the service has to read the status from the code
    // alone.
    return { { "coding", json::array({ { { "code", code } } }) } };
}

// Used for the draft orders, for prefetch values and for the pages a FHIR server answers. An empty
// list still gives a Bundle, with "entry" as an empty array.
json bundleOf(const std::vector<json>& resources)
{
    // Starting from an explicit array keeps "entry" a list when there are no resources; a default
    // json would stay null.
    json entries = json::array();
    for (const auto& resource : resources) {
        entries.push_back({ { "resource", resource } });
    }
    return { { "resourceType", "Bundle" }, { "type", "collection" }, { "entry", entries } };
}

// A complete call: every prefetch key the services ask for, null (no data).
json hookCall(const std::string& hook, const std::vector<json>& drafts)
{
    // Both hooks share these three members. Only order-select gets selections, added below.
    json context = { { "userId", "Practitioner/1" }, { "patientId", kPatient }, { "draftOrders", bundleOf(drafts) } };
    if (hook == "order-select") {
        // As with the Bundle's entries, the explicit array keeps selections an empty list rather
        // than null when there are no drafts.
        context["selections"] = json::array();
        for (const auto& draft : drafts) {
            // Every draft is selected, in the form "MedicationRequest/mr1". Each draft must have a
            // text id: reading a missing key of a const json is undefined behaviour.
            context["selections"].push_back("MedicationRequest/" + draft["id"].get<std::string>());
        }
    }
    // A key holding null says that there is no such data, while a missing key means that the data
    // was not sent; the tests below expect 200 for the first and 412 for the second. No fhirServer
    // is named, so a test that wants data fetched has to add one.
    return { { "hook", hook },
             { "hookInstance", "d1577c69-dfbe-44ad-ba6d-3e05e953b2ea" },
             { "context", context },
             { "prefetch", { { "medications", nullptr }, { "statements", nullptr }, { "allergies", nullptr } } } };
}

// Where in a card an element is null or empty; empty when none is.
std::string emptyElementIn(const json& value, const std::string& path)
{
    // Numbers and booleans are never empty, so 0 and false pass. Null, "", {} and [] are reported
    // wherever they sit in the card.
    if (value.is_null() || (value.is_string() && value.get<std::string>().empty())
        || ((value.is_object() || value.is_array()) && value.empty())) {
        // The path doubles as the result, so the caller must start with a path that is not empty,
        // or a hit at the top would look like no hit. For {"links":[{"url":""}]} and the start
        // "card" the answer is "card.links[0].url".
        return path;
    }
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            // The search goes depth first and stops at the first hit, which the recursion hands up
            // unchanged.
            if (auto found = emptyElementIn(item, path + "." + key); !found.empty()) {
                return found;
            }
        }
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto found = emptyElementIn(value[i], path + "[" + std::to_string(i) + "]"); !found.empty()) {
                return found;
            }
        }
    }
    return {};
}

// Counts Unicode code points of UTF-8 text, not bytes, because the limit on a summary is one of
// characters.
std::size_t characterCount(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a character and are skipped; every other byte starts
    // one. "华" is E5 8D 8E: E5 masked with C0 gives C0 and counts, 8D and 8E give 80 and do not.
    // So "华法林" counts 3 although it has 9 bytes.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// GoogleTest builds a new fixture object for each TEST_F, so every such test runs against a server
// of its own. Tests that need other settings are plain TESTs that start their own RunningServer.
class CdsConformanceTest : public ::testing::Test
{
protected:
    struct Reply
    {
        // Zero is no HTTP status, so a reply left at its defaults cannot pass for an answer.
        int status = 0;
        json body;
    };

    // The call sent to the service of `hook`, by default the call's own.
    Reply post(const json& call, std::string hook = {})
    {
        // Reading the hook from the call throws when it is missing or not a text. Tests that break
        // that member therefore have to pass the hook themselves.
        if (hook.empty()) {
            hook = call["hook"].get<std::string>();
        }
        auto client = m_server.client();
        const auto answer = postJson(*client, "/cds-services/pylo-" + hook, call.dump());
        // An ASSERT cannot be used here, because it returns without a value and this function has
        // a result. The failure is recorded and the empty Reply is returned by hand.
        EXPECT_TRUE(answer);
        if (!answer) {
            return {};
        }
        // Refusals are parsed as well, so every answer has to be JSON; anything else throws and
        // fails the test.
        return { answer->status, json::parse(answer->body) };
    }

    // The cards of a call that must be answered 200, each checked for the form every card has.
    json cardsOf(const json& call)
    {
        // No hook is passed, so the call must still hold its own as a text.
        const Reply reply = post(call);
        EXPECT_EQ(reply.status, 200) << reply.body.dump();
        const json cards = reply.body.value("cards", json::array());
        for (const auto& card : cards) {
            const std::string summary = card.value("summary", "");
            // Strictly below the limit: the longest summary allowed has kSummaryLimit - 1
            // characters.
            EXPECT_LT(characterCount(summary), kSummaryLimit) << summary;
            EXPECT_EQ(summary.find_first_of("\r\n\t"), std::string::npos) << summary;
            EXPECT_EQ(emptyElementIn(card, "card"), "") << card.dump();
        }
        return cards;
    }

    // Started with default settings, without a token, which is why post sends none.
    RunningServer m_server { kDemoDatabase };
};

// Finds the first card whose summary contains the part, or nullptr. The pointer leads into the
// array passed in, so that array must outlive it; a temporary array will do only where the result
// is compared with nullptr in the same expression.
const json* cardNaming(const json& cards, const std::string& part)
{
    for (const auto& card : cards) {
        // A card without a summary counts as one with an empty summary, so the search goes on
        // instead of throwing.
        if (card.value("summary", "").find(part) != std::string::npos) {
            return &card;
        }
    }
    return nullptr;
}

// Each row takes a complete call and spoils one member, so the expected reason can be put down to
// that change alone. The two untouched rows show that the starting calls are good for both hooks.
TEST_F(CdsConformanceTest, TheRequiredMembersOfTheRequestAndTheHookContextAreChecked)
{
    // Two drugs that are expected to give an interaction card, so an accepted call has something
    // to show for it.
    const std::vector<json> drafts { order("mr1", drugNamed("华法林")), order("mr2", drugNamed("阿司匹林")) };
    const struct
    {
        std::string name;
        std::string hook;
        // Run on a call built afresh for each row, so one row's damage does not reach the next.
        std::function<void(json&)> change;
        int status;
        // A part of the "error" text; not looked at when the status is 200.
        std::string reason;
    } cases[] = {
        { "complete order-sign", "order-sign", [](json&) {}, 200, "" },
        { "complete order-select", "order-select", [](json&) {}, 200, "" },
        { "no hook", "order-sign", [](json& call) { call.erase("hook"); }, 400, "no \"hook\"" },
        { "hook not a text", "order-sign", [](json& call) { call["hook"] = 7; }, 400, "hook must be a text" },
        { "no hookInstance", "order-sign", [](json& call) { call.erase("hookInstance"); }, 400, "no \"hookInstance\"" },
        { "null hookInstance", "order-select", [](json& call) { call["hookInstance"] = nullptr; }, 400,
          "no \"hookInstance\"" },
        { "empty hookInstance", "order-sign", [](json& call) { call["hookInstance"] = ""; }, 400,
          "hookInstance must be a text" },
        { "no context", "order-sign", [](json& call) { call.erase("context"); }, 400, "no \"context\"" },
        { "no userId", "order-sign", [](json& call) { call["context"].erase("userId"); }, 400,
          "no \"context.userId\"" },
        { "no patientId", "order-select", [](json& call) { call["context"].erase("patientId"); }, 400,
          "no \"context.patientId\"" },
        { "patientId a number", "order-sign", [](json& call) { call["context"]["patientId"] = 1; }, 400,
          "context.patientId must be a text" },
        { "no draftOrders", "order-sign", [](json& call) { call["context"].erase("draftOrders"); }, 400,
          "no \"context.draftOrders\"" },
        { "order-select without selections", "order-select", [](json& call) { call["context"].erase("selections"); },
          400, "no \"context.selections\"" },
        { "selections a text", "order-select",
          [](json& call) { call["context"]["selections"] = "MedicationRequest/mr1"; }, 400,
          "no \"context.selections\"" },
        { "a selection not a text", "order-select", [](json& call) { call["context"]["selections"] = { 1 }; }, 400,
          "context.selections must hold order references" },
    };
    for (const auto& example : cases) {
        json call = hookCall(example.hook, drafts);
        example.change(call);
        // The hook comes from the row and not from the call, since some rows erase it or turn it
        // into a number.
        const Reply reply = post(call, example.hook);
        EXPECT_EQ(reply.status, example.status) << example.name << ": " << reply.body.dump();
        if (example.status != 200) {
            EXPECT_THAT(reply.body.value("error", ""), HasSubstr(example.reason)) << example.name;
        } else {
            // The status alone would not show that the drafts were read, so an accepted row must
            // also bring the card for the pair.
            EXPECT_NE(cardNaming(reply.body["cards"], "华法林 和 阿司匹林"), nullptr) << example.name;
        }
    }
}

TEST_F(CdsConformanceTest, OrderSelectShowsNoFindingWhenNothingIsSelected)
{
    // The same pair brings a card when it is selected, so an empty answer here comes from the
    // selections and not from harmless drugs.
    json call = hookCall("order-select", { order("mr1", drugNamed("华法林")), order("mr2", drugNamed("阿司匹林")) });
    // hookCall selects every draft; this replaces the list with one that is present but empty,
    // which is a valid request, unlike a missing list.
    call["context"]["selections"] = json::array();
    EXPECT_EQ(cardsOf(call), json::array());
}

TEST_F(CdsConformanceTest, SummariesAreOneShortLineAndNoCardElementIsEmpty)
{
    // 311 characters of one byte each, to go with the Chinese name below, whose characters take
    // three.
    const std::string longName = "Unobtainium" + std::string(300, 'x');
    std::string longChineseName = "无此药";
    // The string constructor that repeats a character takes a single byte, and "片" has three,
    // hence the loop. The name comes to 203 characters in 609 bytes, so a cut made by bytes would
    // end far too early or inside a character.
    for (int i = 0; i < 200; ++i) {
        longChineseName += "片";
    }
    // One call brings all the hard cases together: line breaks in a name, a long name of
    // single-byte characters, a long one of multi-byte characters, and an interacting pair that
    // must still get its card.
    const json call = hookCall("order-sign",
                               { order("mr1", drugNamed("Unobtain\nium\r\n10 mg\u2028daily")),
                                 order("mr2", drugNamed(longName)), order("mr3", drugNamed("华法林")),
                                 order("mr4", drugNamed("阿司匹林")), order("mr5", drugNamed(longChineseName)) });
    // cardsOf already checks length, line breaks and empty elements on every card; what follows
    // looks at the exact texts.
    const json cards = cardsOf(call);
    // A summary too long is cut to the longest that fits, and ends with an ellipsis.
    for (const std::string start : { "Unobtainiumxxx", "无此药片片" }) {
        // Only the start of the name is searched for, since the rest may have been cut away.
        const json* cut = cardNaming(cards, start);
        // An ASSERT, because the pointer is dereferenced next.
        ASSERT_NE(cut, nullptr) << cards.dump();
        const std::string summary = (*cut)["summary"];
        // Equality, not just "below the limit": a cut that took away more than needed would fail
        // here. The ellipsis is included in the count, as one character.
        EXPECT_EQ(characterCount(summary), kSummaryLimit - 1) << summary;
        EXPECT_TRUE(summary.ends_with("…")) << summary;
    }
    // "\n", "\r\n" and the line separator U+2028 each turn into one blank, so "\r\n" must not
    // leave two.
    const json* broken = cardNaming(cards, "Unobtain ium 10 mg daily");
    ASSERT_NE(broken, nullptr) << cards.dump();
    // The detail keeps the order's own text.
    EXPECT_THAT((*broken)["detail"].get<std::string>(), HasSubstr("Unobtain\nium"));
    EXPECT_NE(cardNaming(cards, "华法林 和 阿司匹林"), nullptr) << cards.dump();
}

// Every resource, whether draft, medication or allergy, is held against context.patientId. One
// that names another patient refuses the whole call with 400; it is not just left out.
TEST_F(CdsConformanceTest, OnlyResourcesOfThePatientOfTheCallAreRead)
{
    const json warfarin = order("mr1", drugNamed("华法林"));
    // The resource is taken by value, so the shared warfarin order stays as it is. An
    // AllergyIntolerance names its patient under "patient", a MedicationRequest under "subject".
    const auto withSubject = [](json resource, const std::string& reference) {
        resource[resource["resourceType"] == "AllergyIntolerance" ? "patient" : "subject"]["reference"] = reference;
        return resource;
    };
    // Accepted forms are a relative reference, an absolute URL, one with a version after
    // /_history/, and no subject at all. "Patient/p10" is there because it begins with
    // "Patient/p1": ids have to be compared whole, not by their start.
    const struct
    {
        std::string name;
        std::vector<json> drafts;
        // Put in place of the prefetch value; null means that there is no such data. The allergies
        // may also be a single resource instead of a Bundle, as in the last row.
        json medications;
        json allergies;
        std::string refused; // empty: answered 200
    } cases[] = {
        { "all the patient's",
          { warfarin, order("mr2", drugNamed("阿司匹林")) },
          bundleOf({ order("c1", drugNamed("辛伐他汀"), "active") }),
          bundleOf({ allergyTo("布洛芬") }),
          "" },
        { "absolute and versioned references",
          { warfarin, withSubject(order("mr2", drugNamed("阿司匹林")), "https://ehr.example/fhir/Patient/p1") },
          bundleOf({ withSubject(order("c1", drugNamed("辛伐他汀"), "active"), "Patient/p1/_history/3") }),
          nullptr,
          "" },
        { "no subject",
          { warfarin,
            [] {
                json o = order("mr2", drugNamed("阿司匹林"));
                // Without a subject the order contradicts nothing, so the call is expected to be
                // answered.
                o.erase("subject");
                return o;
            }() },
          nullptr,
          nullptr,
          "" },
        { "a draft of another patient",
          { warfarin, order("mr2", drugNamed("阿司匹林"), "draft", "p2") },
          nullptr,
          nullptr,
          "MedicationRequest/mr2 belongs to Patient/p2" },
        { "an id the patient's is the start of",
          { withSubject(warfarin, "Patient/p10") },
          nullptr,
          nullptr,
          "MedicationRequest/mr1 belongs to Patient/p10" },
        { "a current medication of another patient",
          { warfarin },
          bundleOf({ order("c1", drugNamed("阿司匹林"), "active", "p2") }),
          nullptr,
          "MedicationRequest/c1 belongs to Patient/p2" },
        { "an allergy of another patient",
          { warfarin },
          nullptr,
          bundleOf({ allergyTo("布洛芬", "p2") }),
          "AllergyIntolerance/a1 belongs to Patient/p2" },
        { "a single allergy resource of another patient",
          { warfarin },
          nullptr,
          allergyTo("布洛芬", "p3"),
          "AllergyIntolerance/a1 belongs to Patient/p3" },
    };
    for (const auto& example : cases) {
        json call = hookCall("order-sign", example.drafts);
        call["prefetch"]["medications"] = example.medications;
        call["prefetch"]["allergies"] = example.allergies;
        const Reply reply = post(call);
        if (example.refused.empty()) {
            EXPECT_EQ(reply.status, 200) << example.name << ": " << reply.body.dump();
            // Warfarin has to turn up in some card, so a row cannot pass with an answer that
            // ignored the drafts.
            EXPECT_NE(cardNaming(reply.body.value("cards", json::array()), "华法林"), nullptr) << example.name;
        } else {
            EXPECT_EQ(reply.status, 400) << example.name << ": " << reply.body.dump();
            EXPECT_THAT(reply.body.value("error", ""), HasSubstr(example.refused)) << example.name;
            // The refusal has to name both sides: the resource with its patient, and the patient
            // the call is about.
            EXPECT_THAT(reply.body.value("error", ""), HasSubstr("context.patientId \"p1\"")) << example.name;
        }
    }
}

TEST_F(CdsConformanceTest, DraftsNoLongerMeantAreLeftOutAndSaidSo)
{
    // With these statuses the second order is no longer a plan, so it must not count towards an
    // interaction, yet the reader has to be told that it was ignored.
    for (const std::string status : { "cancelled", "entered-in-error", "completed", "stopped" }) {
        const json call = hookCall("order-sign",
                                   { order("mr1", drugNamed("华法林")), order("mr2", drugNamed("阿司匹林"), status) });
        const json cards = cardsOf(call);
        // The pair could be named in either order, so both are ruled out.
        EXPECT_EQ(cardNaming(cards, "华法林 和 阿司匹林"), nullptr) << status << cards.dump();
        EXPECT_EQ(cardNaming(cards, "阿司匹林 和 华法林"), nullptr) << status << cards.dump();
        // With status "cancelled" the text looked for is "未使用的医嘱：阿司匹林（状态 cancelled）": the drug and
        // the reason in one summary.
        const json* leftOut = cardNaming(cards, "未使用的医嘱：阿司匹林（状态 " + status + "）");
        ASSERT_NE(leftOut, nullptr) << status << cards.dump();
        // Telling that an order was ignored is a notice, so it must not be ranked as a warning.
        EXPECT_EQ((*leftOut)["indicator"], "info");
    }
    // The counterpart: an order on hold still counts, just like a draft or an active one.
    for (const std::string status : { "draft", "active", "on-hold" }) {
        const json call = hookCall("order-sign",
                                   { order("mr1", drugNamed("华法林")), order("mr2", drugNamed("阿司匹林"), status) });
        const json cards = cardsOf(call);
        EXPECT_NE(cardNaming(cards, "华法林 和 阿司匹林"), nullptr) << status << cards.dump();
        // Only the words shared by the notices for orders and for allergies are searched for, so
        // any notice of something left out fails the test.
        EXPECT_EQ(cardNaming(cards, "未使用的"), nullptr) << status << cards.dump();
    }
}

// Each row sets one of the two statuses and leaves the other absent, so an absent status must not
// exclude an allergy. "unconfirmed" still counts: only a refuted or mistaken entry is dropped for
// its verification.
TEST_F(CdsConformanceTest, AllergiesNotCurrentOrNotConfirmedAreLeftOutAndSaidSo)
{
    const struct
    {
        std::string name;
        // The member of the allergy that the row sets, either clinicalStatus or
        // verificationStatus.
        const char* key;
        // A json and not a text, because the status is mostly a coded concept but in one row the
        // bare string "resolved", which must be understood as well.
        json status;
        std::string leftOut; // the reason shown; empty: the allergy is used
    } cases[] = {
        { "active", "clinicalStatus", statusConcept("active"), "" },
        { "confirmed", "verificationStatus", statusConcept("confirmed"), "" },
        { "unconfirmed", "verificationStatus", statusConcept("unconfirmed"), "" },
        { "inactive", "clinicalStatus", statusConcept("inactive"), "临床状态 inactive" },
        { "resolved", "clinicalStatus", statusConcept("resolved"), "临床状态 resolved" },
        { "resolved as a plain code", "clinicalStatus", "resolved", "临床状态 resolved" },
        { "refuted", "verificationStatus", statusConcept("refuted"), "核实状态 refuted" },
        { "entered in error", "verificationStatus", statusConcept("entered-in-error"), "核实状态 entered-in-error" },
    };
    for (const auto& example : cases) {
        json allergy = allergyTo("布洛芬");
        allergy[example.key] = example.status;
        // The order is for aspirin and the allergy is to ibuprofen, so the expected card cannot
        // come from comparing equal names.
        json call = hookCall("order-sign", { order("mr1", drugNamed("阿司匹林")) });
        call["prefetch"]["allergies"] = bundleOf({ allergy });
        const json cards = cardsOf(call);
        // The two searches cannot hit the same card: a reaction has a blank after "过敏史", while the
        // notice has a full-width colon there.
        const json* reaction = cardNaming(cards, "过敏史 布洛芬");
        const json* leftOut = cardNaming(cards, "未使用的过敏史：布洛芬");
        if (example.leftOut.empty()) {
            EXPECT_NE(reaction, nullptr) << example.name << cards.dump();
            EXPECT_EQ(leftOut, nullptr) << example.name << cards.dump();
        } else {
            EXPECT_EQ(reaction, nullptr) << example.name << cards.dump();
            ASSERT_NE(leftOut, nullptr) << example.name << cards.dump();
            // The full-width brackets belong to the search, so the reason must stand there whole,
            // as in "（临床状态 inactive）".
            EXPECT_THAT((*leftOut)["summary"].get<std::string>(), HasSubstr("（" + example.leftOut + "）"));
            EXPECT_EQ((*leftOut)["indicator"], "info");
        }
    }
}

// The call names no fhirServer, so data that is missing or unusable cannot be had any other way.
// The answer is 412, not the 400 given for members that are wrong in themselves.
TEST_F(CdsConformanceTest, PrefetchThatIsMissingOrNotFhirDataIsRefusedWith412)
{
    // Two outcomes that differ in severity: the one with an error makes the data around it
    // unusable, while the warning may sit in a Bundle that is still used.
    const json outcome = { { "resourceType", "OperationOutcome" },
                           { "issue", json::array({ { { "severity", "error" }, { "code", "timeout" } } }) } };
    const json warning = { { "resourceType", "OperationOutcome" },
                           { "issue", json::array({ { { "severity", "warning" }, { "code", "incomplete" } } }) } };
    const struct
    {
        std::string name;
        // Rows that use outcome or warning capture them by reference; both live as long as the
        // table.
        std::function<void(json&)> change;
        std::string refused; // empty: answered 200
    } cases[] = {
        { "every key null: no data", [](json&) {}, "" },
        { "a Bundle with a warning", [&](json& call) { call["prefetch"]["medications"] = bundleOf({ warning }); }, "" },
        { "a single resource", [](json& call) { call["prefetch"]["allergies"] = allergyTo("布洛芬"); }, "" },
        { "no prefetch", [](json& call) { call.erase("prefetch"); }, "the request has no prefetch" },
        { "prefetch null", [](json& call) { call["prefetch"] = nullptr; }, "the request has no prefetch" },
        { "prefetch a text", [](json& call) { call["prefetch"] = "MedicationRequest?patient=p1"; },
          "prefetch must be an object of FHIR data by key, not a string" },
        { "prefetch an array", [](json& call) { call["prefetch"] = json::array({ bundleOf({}) }); },
          "prefetch must be an object of FHIR data by key, not a array" },
        { "a key missing", [](json& call) { call["prefetch"].erase("medications"); },
          "prefetch.medications is missing" },
        { "a key holding a text", [](json& call) { call["prefetch"]["allergies"] = "none"; },
          "prefetch.allergies is not a FHIR resource or Bundle" },
        { "a key holding an array of resources",
          [](json& call) { call["prefetch"]["allergies"] = json::array({ allergyTo("布洛芬") }); },
          "prefetch.allergies is not a FHIR resource or Bundle" },
        { "a key holding an object without resourceType",
          [](json& call) {
              // An object alone is not enough: without a resourceType it cannot be told what the
              // entries belong to.
              call["prefetch"]["allergies"] = { { "entry", json::array() } };
          },
          "prefetch.allergies is not a FHIR resource or Bundle" },
        { "a key holding an OperationOutcome", [&](json& call) { call["prefetch"]["allergies"] = outcome; },
          "prefetch.allergies holds an OperationOutcome" },
        { "a Bundle with an error",
          [&](json& call) {
              // The Bundle also holds a good order. It must be refused all the same, because with
              // an error inside the list may be incomplete.
              call["prefetch"]["medications"] = bundleOf({ order("c1", drugNamed("辛伐他汀"), "active"), outcome });
          },
          "prefetch.medications holds an OperationOutcome with an error" },
    };
    for (const auto& example : cases) {
        json call = hookCall("order-sign", { order("mr1", drugNamed("华法林")), order("mr2", drugNamed("阿司匹林")) });
        example.change(call);
        const Reply reply = post(call);
        if (example.refused.empty()) {
            EXPECT_EQ(reply.status, 200) << example.name << ": " << reply.body.dump();
            // A warning or a single resource must not cost the finding: the pair of drafts still
            // has to get its card.
            EXPECT_NE(cardNaming(reply.body.value("cards", json::array()), "华法林 和 阿司匹林"), nullptr)
                << example.name;
        } else {
            EXPECT_EQ(reply.status, 412) << example.name << ": " << reply.body.dump();
            EXPECT_THAT(reply.body.value("error", ""), HasSubstr(example.refused)) << example.name;
        }
    }
}

// Calls the two text functions directly, without a server, so that each kind of break can be
// checked alone.
TEST(CdsSummaryLineTest, LineBreaksAndControlCharactersBecomeOneBlank)
{
    const struct
    {
        // A run of breaks, tabs and blanks becomes one blank, as in "a \nb" to "a b", and at
        // either end it vanishes, as in "\na\n" to "a". In the last row the literal is split after
        // \x7f because b is a hexadecimal digit and would be read as part of the escape.
        std::string text;
        std::string line;
    } cases[] = {
        { "华法林 和 阿司匹林", "华法林 和 阿司匹林" },
        { "a\r\nb", "a b" },
        { "a\n\n\tb", "a b" },
        { "a \nb", "a b" },
        { "\na\n", "a" },
        { "a\u2028b\u2029c\u0085d", "a b c d" },
        { "a\x7f"
          "b",
          "a b" },
    };
    for (const auto& example : cases) {
        EXPECT_EQ(oneLine(example.text), example.line) << example.text;
        // These texts are far too short to be cut, so shortSummary must give exactly what oneLine
        // gives.
        EXPECT_EQ(shortSummary(example.text), example.line) << example.text;
    }
}

// Both runs set a token; only discoveryNeedsToken differs. So the list's answer to a caller
// without a token depends on that switch, not on whether a token exists.
TEST(CdsDiscoveryAccessTest, TheServiceListIsOpenUnlessTheSiteAsksForTheToken)
{
    const std::string token = "s3cret-token-of-the-test";
    for (const bool closed : { false, true }) {
        ServerSettings settings;
        settings.token = token;
        settings.discoveryNeedsToken = closed;
        // The settings go in at the start, so each value of the switch gets a server of its own.
        RunningServer server(kDemoDatabase, settings);
        auto client = server.client();
        const auto anonymous = client->Get("/cds-services");
        ASSERT_TRUE(anonymous);
        // Without the token the list is answered 200 when open and 401 when closed.
        EXPECT_EQ(anonymous->status, closed ? 401 : 200) << closed;
        const auto withToken = client->Get("/cds-services", { { "Authorization", "Bearer " + token } });
        ASSERT_TRUE(withToken);
        EXPECT_EQ(withToken->status, 200);
        // A service call holds patient data: it always needs the token.
        const auto call = postJson(*client, "/cds-services/pylo-order-sign",
                                   hookCall("order-sign", { order("mr1", drugNamed("华法林")) }).dump());
        ASSERT_TRUE(call);
        // Expected in both runs: opening the list must not open the services along with it.
        EXPECT_EQ(call->status, 401);
    }
}

// Data the call did not prefetch is fetched from its fhirServer with its access token, the same queries as the
// prefetch templates; when that fails, or there is no server to ask, the call is refused with 412.
TEST(CdsFhirServerTest, DataNotPrefetchedIsFetchedFromTheFhirServerOfTheCall)
{
    // Declared before the server that uses its files, and so destroyed after it.
    const TestCertificate certificate;
    TestFhirServer https(certificate.certificateFile(), certificate.keyFile());
    TestFhirServer http;
    // The aspirin the patient takes is on the second page of the search.
    const auto pagedMedications = [](TestFhirServer& server, const std::string& scheme) {
        // The first page is empty apart from its link, so the aspirin can be found only by
        // following "next".
        json first = bundleOf({});
        first["link"] = { { { "relation", "next" },
                            { "url", server.base(scheme) + "/MedicationRequest?patient=p1&status=active&page=2" } } };
        server.answer("MedicationRequest", first);
        // Answered for the address with page=2 that the first page links to.
        server.answer("MedicationRequest#2", bundleOf({ order("c1", drugNamed("阿司匹林"), "active") }));
    };
    pagedMedications(https, "https");
    pagedMedications(http, "http");
    // Fails in two ways: the medication search answers 500, the statement search answers with an
    // error in an OperationOutcome. The second is met when a call lacks only the statements, so
    // that no medication search comes first.
    TestFhirServer failing;
    failing.answer("MedicationRequest", { { "resourceType", "OperationOutcome" } }, 500);
    failing.answer("MedicationStatement",
                   { { "resourceType", "OperationOutcome" },
                     { "issue", json::array({ { { "severity", "error" }, { "code", "too-costly" } } }) } });
    TestFhirServer target; // where a moved search points: it must never be asked
    TestFhirServer moving;
    // The address is the very search asked for, only on another server, so following the redirect
    // would work and would take the access token along.
    moving.redirect("MedicationRequest", target.base("http") + "/MedicationRequest?patient=p1&status=active");
    TestFhirServer elsewhere; // its next page is on another server
    elsewhere.answer("MedicationRequest", [] {
        json first = bundleOf({});
        first["link"] = { { { "relation", "next" }, { "url", "https://other.example/fhir/x" } } };
        return first;
    }());

    const ClosedPort closed;
    const int closedPort = closed.port();
    // The three settings differ from each other in one value each, so a row's outcome can be put
    // down to the certificate file or to allowHttp.
    FhirFetchSettings trusting;
    trusting.caFile = certificate.certificateFile();
    // Far longer than these answers need, so that a 412 in a row does not come from the time
    // limit.
    trusting.timeout = std::chrono::seconds(30);
    trusting.servers
        = { { "", https.base("https") },  { "", http.base("http") },
            { "", failing.base("http") }, { "", elsewhere.base("http") },
            { "", moving.base("http") },  { "", "http://127.0.0.1:" + std::to_string(closedPort) + "/fhir" } };
    // Without the file the test's own certificate has nothing to vouch for it, so the HTTPS call
    // must fail.
    FhirFetchSettings systemCertificates = trusting;
    systemCertificates.caFile.clear();
    FhirFetchSettings plainToo = trusting;
    plainToo.allowHttp = true;
    RunningServer trustingServer(kDemoDatabase, {}, {}, {}, trusting);
    RunningServer systemServer(kDemoDatabase, {}, {}, {}, systemCertificates);
    RunningServer plainServer(kDemoDatabase, {}, {}, {}, plainToo);
    // A row with status 200 and an empty reason means that nothing should be fetched; the loop
    // then checks that instead of looking for a card.
    const struct
    {
        std::string name;
        // A reference, so the rows share the three servers started above, and these must be
        // declared before the table.
        RunningServer& service;
        std::string fhirServer; // empty: none named
        std::function<void(json&)> change;
        int status;
        std::string reason; // for 200: the card the fetched data brings
    } cases[] = {
        { "HTTPS, no prefetch", trustingServer, https.base("https"), [](json& call) { call.erase("prefetch"); }, 200,
          "华法林 和 阿司匹林" },
        { "HTTPS, a key missing", trustingServer, https.base("https"),
          [](json& call) { call["prefetch"].erase("medications"); }, 200, "华法林 和 阿司匹林" },
        { "HTTPS, a key holding an OperationOutcome", trustingServer, https.base("https"),
          [](json& call) {
              // In a call without a fhirServer an outcome in place of data is refused; here a
              // server is named, so the data is fetched instead.
              call["prefetch"]["medications"] = { { "resourceType", "OperationOutcome" } };
          },
          200, "华法林 和 阿司匹林" },
        { "HTTPS, prefetch complete: nothing fetched", trustingServer, https.base("https"), [](json&) {}, 200, "" },
        { "HTTPS, a certificate not trusted", systemServer, https.base("https"),
          [](json& call) { call.erase("prefetch"); }, 412, "its certificate is not trusted" },
        { "HTTP refused", trustingServer, http.base("http"), [](json& call) { call.erase("prefetch"); }, 412,
          "fhirServer must be an https:// URL" },
        { "HTTP when the site allows it", plainServer, http.base("http"), [](json& call) { call.erase("prefetch"); },
          200, "华法林 和 阿司匹林" },
        { "the server answers 500", plainServer, failing.base("http"), [](json& call) { call.erase("prefetch"); }, 412,
          "fhirServer answered 500 to GET " + failing.base("http") + "/MedicationRequest" },
        { "the server answers an OperationOutcome", plainServer, failing.base("http"),
          [](json& call) { call["prefetch"].erase("statements"); }, 412,
          "the answer of fhirServer to MedicationStatement?patient=p1&status=active holds an OperationOutcome" },
        { "a search moved elsewhere", plainServer, moving.base("http"), [](json& call) { call.erase("prefetch"); }, 412,
          "fhirServer answered 302 to GET " + moving.base("http") + "/MedicationRequest" },
        { "the next page on another server", plainServer, elsewhere.base("http"),
          [](json& call) { call["prefetch"].erase("medications"); }, 412, "is on another server" },
        { "nothing listening", plainServer, "http://127.0.0.1:" + std::to_string(closedPort) + "/fhir",
          [](json& call) { call.erase("prefetch"); }, 412, "fhirServer could not be asked" },
        { "not a URL", trustingServer, "ehr.example/fhir", [](json& call) { call.erase("prefetch"); }, 412,
          "fhirServer must be the base URL of a FHIR server" },
        { "neither prefetch nor fhirServer", trustingServer, "",
          [](json& call) { call["prefetch"].erase("allergies"); }, 412,
          "prefetch.allergies is missing (the service needs AllergyIntolerance?patient={{context.patientId}} "
          "prefetched, or a fhirServer to fetch it from)" },
        { "an access token that is not a text", trustingServer, https.base("https"),
          [](json& call) { call["fhirAuthorization"]["access_token"] = 5; }, 400,
          "fhirAuthorization must be an object with an access_token" },
    };
    for (const auto& example : cases) {
        // Only warfarin is ordered. The aspirin that makes up the pair can come from nowhere but
        // the FHIR server, so the card proves the fetch.
        json call = hookCall("order-sign", { order("mr1", drugNamed("华法林")) });
        if (!example.fhirServer.empty()) {
            call["fhirServer"] = example.fhirServer;
            call["fhirAuthorization"] = { { "access_token", "fhir-token-1" },
                                          { "token_type", "Bearer" },
                                          { "expires_in", 300 },
                                          { "scope", "patient/*.read" },
                                          { "subject", "pylo" } };
        }
        // Runs after the server and the authorization are filled in, because one row damages the
        // access token itself.
        example.change(call);
        // The HTTPS server is shared by many rows, so the row that should fetch nothing compares
        // with the count just before its own call.
        const std::size_t askedBefore = https.requests().size();
        auto client = example.service.client();
        const auto answer = postJson(*client, "/cds-services/pylo-order-sign", call.dump());
        ASSERT_TRUE(answer) << example.name;
        EXPECT_EQ(answer->status, example.status) << example.name << ": " << answer->body;
        const json body = json::parse(answer->body);
        if (example.status != 200) {
            EXPECT_THAT(body.value("error", ""), HasSubstr(example.reason)) << example.name;
        } else if (!example.reason.empty()) {
            EXPECT_NE(cardNaming(body.value("cards", json::array()), example.reason), nullptr)
                << example.name << ": " << body.dump();
        } else {
            // The FHIR server would have supplied aspirin, so a card that names it would mean that
            // the complete prefetch was passed over.
            EXPECT_EQ(cardNaming(body.value("cards", json::array()), "阿司匹林"), nullptr) << example.name;
            EXPECT_EQ(https.requests().size(), askedBefore) << example.name;
        }
    }
    EXPECT_TRUE(target.requests().empty()) << "a redirect was followed: the access token went elsewhere";
    // The queries of the templates for the patient of the call, each page with the call's access token.
    const auto asked = https.requests();
    // The four requests of the first row are read by index next, which needs at least that many.
    ASSERT_GE(asked.size(), 4u);
    // The first row sends no prefetch, so it asks for everything: two pages of medications, the
    // statements and the allergies.
    const std::vector<std::string> firstCall { asked[0].path, asked[1].path, asked[2].path, asked[3].path };
    // The order of the queries is left open. The parameters stand in the order of their names
    // here, so the linked "patient=p1&status=active&page=2" is expected as
    // "page=2&patient=p1&status=active".
    EXPECT_THAT(firstCall,
                ::testing::UnorderedElementsAre("/fhir/MedicationRequest?patient=p1&status=active",
                                                "/fhir/MedicationRequest?page=2&patient=p1&status=active",
                                                "/fhir/MedicationStatement?patient=p1&status=active",
                                                "/fhir/AllergyIntolerance?patient=p1"));
    for (const auto& request : asked) {
        EXPECT_EQ(request.authorization, "Bearer fhir-token-1") << request.path;
    }
}

// A patient id is a text of the client's: put into the queries percent-encoded, it stays one value of one parameter.
TEST(CdsFhirServerTest, ThePatientIdIsPercentEncodedIntoTheQueries)
{
    // Each character would do harm if it were sent as it is: "&" and "=" would add a second
    // status, "#" would end the query, and "+" may be read as a blank.
    const std::string patient = "p 1&status=x/#é+";
    TestFhirServer fhir;
    FhirFetchSettings plain;
    plain.allowHttp = true;
    plain.servers = { { "", fhir.base("http") } };
    RunningServer service(kDemoDatabase, {}, {}, {}, plain);
    json call = hookCall("order-sign", { order("mr1", drugNamed("华法林"), "draft", patient) });
    // The order has the same odd id as its subject, so the call also passes the check that its
    // resources belong to the patient.
    call["context"]["patientId"] = patient;
    call.erase("prefetch");
    call["fhirServer"] = fhir.base("http");
    auto client = service.client();
    const auto answer = postJson(*client, "/cds-services/pylo-order-sign", call.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    std::vector<std::string> targets;
    for (const auto& request : fhir.requests()) {
        // The target is compared as it was sent, still encoded, since a decoded path would hide
        // the difference.
        targets.push_back(request.target);
    }
    // The blank becomes %20 and the plus sign %2B, so the two cannot be confused. "é" is two bytes
    // in UTF-8 and gives %C3%A9.
    const std::string encoded = "p%201%26status%3Dx%2F%23%C3%A9%2B";
    EXPECT_THAT(targets,
                ::testing::UnorderedElementsAre("/fhir/MedicationRequest?patient=" + encoded + "&status=active",
                                                "/fhir/MedicationStatement?patient=" + encoded + "&status=active",
                                                "/fhir/AllergyIntolerance?patient=" + encoded));
}

// --fhir-timeout bounds all that one call fetches: queries that each answer well within it, or an answer that
// drips in small pieces, do not hold the call longer.
TEST(CdsFhirServerTest, TheFhirTimeoutIsForAllTheFetchesOfACall)
{
    // One server for each case, so an answer still dripping from the first case cannot disturb the
    // second.
    TestFhirServer fhirServers[2];
    FhirFetchSettings plain;
    plain.allowHttp = true;
    plain.timeout = std::chrono::seconds(1);
    plain.servers = { { "", fhirServers[0].base("http") }, { "", fhirServers[1].base("http") } };
    RunningServer service(kDemoDatabase, {}, {}, {}, plain);
    const struct
    {
        std::string name;
        std::function<void(TestFhirServer&)> slow;
    } cases[] = {
        { "three queries of 0.6 s each",
          [](TestFhirServer& fhir) {
              // Each answer takes 0.6 s and stays below the limit of 1 s, but three in a row take
              // 1.8 s. A limit that started anew with every query would never be reached.
              for (const char* type : { "MedicationRequest", "MedicationStatement", "AllergyIntolerance" }) {
                  fhir.answer(type, bundleOf({}));
                  fhir.drip(type, std::chrono::milliseconds(600), 1);
              }
          } },
        { "one answer in pieces 0.25 s apart over 2.5 s",
          [](TestFhirServer& fhir) {
              fhir.answer("MedicationRequest", bundleOf({ order("c1", drugNamed("阿司匹林"), "active") }));
              // Ten pieces 0.25 s apart take 2.5 s, though something arrives every quarter of a
              // second. A limit on silence between reads would not end this; one on the whole call
              // does.
              fhir.drip("MedicationRequest", std::chrono::milliseconds(250), 10);
          } },
    };
    // The index ties a case to its server, so another case also needs another entry in fhirServers
    // and in plain.servers.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& example = cases[i];
        TestFhirServer& fhir = fhirServers[i];
        example.slow(fhir);
        json call = hookCall("order-sign", { order("mr1", drugNamed("华法林")) });
        call.erase("prefetch");
        call["fhirServer"] = fhir.base("http");
        auto client = service.client();
        const auto answer = postJson(*client, "/cds-services/pylo-order-sign", call.dump());
        ASSERT_TRUE(answer) << example.name;
        EXPECT_EQ(answer->status, 412) << example.name << ": " << answer->body;
        // The text names the limit set above, so the two have to be changed together.
        EXPECT_THAT(json::parse(answer->body).value("error", ""), HasSubstr("within 1 s")) << example.name;
    }
}

// A CDS client that signs its calls: the service trusts its issuer and key set, and keeps the static token.
TEST(CdsSignedTokenTest, ACallIsAnsweredOnlyWithASoundTokenOfATrustedClient)
{
    const std::string issuer = "https://ehr.example.org";
    const std::string publicUrl = "https://cds.example.org/pylo";
    const std::string path = "/cds-services/pylo-order-sign";
    const std::string staticToken = "s3cret-token-of-the-test";
    const TestSigningKey key("ehr-1", "RSA");
    const TestSigningKey otherKey("ehr-2", "P-256"); // not in the key set
    pylo::test::TempDirectory directory;
    // The stream is a temporary that closes at the end of the statement, so the key set is
    // completely written before the verifier is given its path.
    std::ofstream(directory.file("ehr.jwks")) << json { { "keys", { key.jwk() } } }.dump();
    ServerSettings settings;
    settings.token = staticToken;
    settings.publicUrl = publicUrl;
    settings.jwtVerifier
        = std::make_shared<JwtVerifier>(std::vector<TrustedClient> { { issuer, directory.file("ehr.jwks"), {} } },
                                        std::chrono::seconds(30), std::make_shared<MemoryTokenReplayGuard>());
    RunningServer server(kDemoDatabase, settings);

    // Taken once, so that all claims are reckoned from the same second.
    const long long now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Gives every token a jti of its own. Without it the rows after the first would be refused as
    // replays instead of for the reason under test.
    int serial = 0;
    // Makes the claims of a sound token and then lets the row change them, so a bad token is wrong
    // in a single claim.
    const auto claims = [&](const std::function<void(json&)>& change = [](json&) {}) {
        // The audience is the full address of one service, not the base address; two rows below
        // check that anything else is refused.
        json made = { { "iss", issuer },
                      { "aud", publicUrl + path },
                      { "exp", now + 300 },
                      { "iat", now },
                      { "jti", "call-" + std::to_string(++serial) } };
        change(made);
        return made;
    };
    // Signed once and used by two rows: the first use is expected to be answered 200, the second
    // to be refused. Those rows must therefore stay in this order.
    const std::string replayed = key.sign("RS256", claims());
    const struct
    {
        std::string name;
        std::string token;
        int status;
        std::string reason; // in the answer and in the log
    } cases[] = {
        { "a sound token", key.sign("RS256", claims()), 200, "" },
        { "the static token", staticToken, 200, "" },
        { "the token again", replayed, 200, "" },
        { "replayed", replayed, 401, "was used before" },
        { "expired", key.sign("RS256", claims([&](json& c) { c["exp"] = now - 120; })), 401, "expired" },
        { "meant for another endpoint",
          key.sign("RS256", claims([&](json& c) { c["aud"] = publicUrl + "/cds-services/pylo-order-select"; })), 401,
          "not for \"https://cds.example.org/pylo/cds-services/pylo-order-sign\"" },
        { "meant for the bare base", key.sign("RS256", claims([&](json& c) { c["aud"] = publicUrl; })), 401,
          "not for" },
        { "alg none", base64Url(R"({"alg":"none","kid":"ehr-1"})") + "." + base64Url(claims().dump()) + ".", 401,
          "not signed (alg \"none\")" },
        { "HS256", key.sign("HS256", claims()), 401, "shared-secret algorithm \"HS256\"" },
        { "an unknown kid", otherKey.sign("ES256", claims()), 401, "the kid \"ehr-2\" is not in the key set" },
        { "an unlisted issuer", key.sign("RS256", claims([](json& c) { c["iss"] = "https://rogue.example.org"; })), 401,
          "the issuer \"https://rogue.example.org\" is not a trusted client" },
        { "no token", "", 401, "" },
    };
    // The same body for every row, so the answers differ only because of the Authorization header.
    const json call
        = hookCall("order-sign", { order("mr1", drugNamed("华法林")), order("mr2", drugNamed("阿司匹林")) });
    for (const auto& example : cases) {
        auto client = server.client();
        httplib::Headers headers;
        // An empty token sends no header at all, which is not the same as an empty Bearer value.
        if (!example.token.empty()) {
            headers.emplace("Authorization", "Bearer " + example.token);
        }
        // The refusal is logged before the answer is sent: only this call's lines are searched.
        const std::size_t loggedBefore = server.accessLog().size();
        const auto answer = client->Post(path.c_str(), headers, call.dump(), "application/json");
        ASSERT_TRUE(answer) << example.name;
        EXPECT_EQ(answer->status, example.status) << example.name << ": " << answer->body;
        if (example.status == 401) {
            // The row without a token has an empty reason, which every text contains, so for it
            // only the status and the header count.
            EXPECT_THAT(json::parse(answer->body).value("error", ""), HasSubstr(example.reason)) << example.name;
            EXPECT_EQ(answer->get_header_value("WWW-Authenticate"), "Bearer") << example.name;
        }
        if (!example.reason.empty()) {
            // Kept in a variable because begin and end of the search must come from the same list.
            const auto log = server.accessLog();
            const auto told = std::find_if(
                log.begin() + static_cast<std::ptrdiff_t>(loggedBefore), log.end(), [&](const std::string& line) {
                    // Every line of the log has to be JSON by itself; one that is not would throw
                    // here.
                    const json parsed = json::parse(line);
                    return parsed.contains("refused")
                        && parsed.value("reason", "").find(example.reason) != std::string::npos;
                });
            EXPECT_NE(told, log.end()) << example.name << ": the log does not tell why";
        }
    }
    for (const auto& line : server.accessLog()) {
        // The start of the token is enough to search for, so a shortened token in the log would be
        // found as well. This token was both accepted and refused, so both kinds of log line are
        // covered.
        EXPECT_EQ(line.find(replayed.substr(0, 40)), std::string::npos) << "the log holds a token: " << line;
    }
    // Each answered call names the credential that opened it: the signed token's issuer, or the static token.
    std::vector<std::string> answeredBy;
    for (const auto& line : server.accessLog()) {
        const json parsed = json::parse(line);
        // Refused calls have the same path, so the status is what picks out the answered ones.
        if (parsed.value("path", "") == path && parsed.value("status", 0) == 200) {
            answeredBy.push_back(parsed.value("caller", ""));
        }
    }
    // Three rows expect 200, and they are listed in the order of the table: a signed token, the
    // static token, and the first use of the replayed one. A new row with 200 has to be added
    // here.
    EXPECT_EQ(answeredBy, (std::vector<std::string> { "jwt:" + issuer, "token", "jwt:" + issuer }));
    // The JSON API knows the static token only.
    auto client = server.client();
    // Signed afresh with a new jti, so the 401 cannot be put down to a replay.
    const auto info = client->Get("/v1/info", { { "Authorization", "Bearer " + key.sign("RS256", claims()) } });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 401);
}

} // namespace
} // namespace pylo::serve::test
