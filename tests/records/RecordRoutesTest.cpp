// The records over HTTP: the record id of each review, the pharmacist's
// decisions, CDS feedback, statistics, who may read, and two instances on one store.
#include "FileContent.h"
#include "JwtVerifier.h"
#include "PrivateMounts.h"
#include "RecordBackends.h"
#include "RecordingServer.h"
#include "ServeCommand.h"
#include "TestSigningKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <openssl/evp.h>
#include <set>
#include <thread>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Codes 101 and 102 are the pair that yields the critical drug-drug finding. The history entry
// carries a code but no drugname, so a test can see the name being filled in. The patient,
// prescriber and department values are later searched for, both where they must appear and where
// they must not.
const std::string kGroupReview = R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"},
    {"drugcode1": 102, "drugname": "阿司匹林"}], "history": [{"drugcode1": 103, "sParID": "100000"}],
    "patientId": "P-0042", "prescriptionId": "RX-77", "prescriber": "王医生", "department": "心内科"})";

// The id matters to the callers: the cards' suggestions name a draft as "MedicationRequest/" plus
// this id. The code uses the same numbers as kGroupReview. json::array is spelled out because a
// bare nested brace list could be taken for an object instead of a list.
json medicationRequest(const std::string& id, const std::string& code)
{
    return { { "resourceType", "MedicationRequest" },
             { "id", id },
             { "status", "draft" },
             { "intent", "order" },
             { "subject", { { "reference", "Patient/p1" } } },
             { "medicationCodeableConcept",
               { { "coding", json::array({ { { "system", "urn:pylo:drugcode1" }, { "code", code } } }) } } } };
}

// An order-sign call with warfarin and aspirin as drafts: one drug-drug card.
json orderSignCall()
{
    const json drafts = { { "resourceType", "Bundle" },
                          { "type", "collection" },
                          { "entry",
                            json::array({ { { "resource", medicationRequest("mr1", "101") } },
                                          { { "resource", medicationRequest("mr2", "102") } } }) } };
    // The prefetched lists are present but empty, so the two drafts are the only drugs in the call
    // and whatever is found comes from them.
    const json empty = { { "resourceType", "Bundle" }, { "type", "searchset" }, { "entry", json::array() } };
    return { { "hook", "order-sign" },
             { "hookInstance", "d1577c69-dfbe-44ad-ba6d-3e05e953b2ea" },
             { "context",
               { { "userId", "Practitioner/1" },
                 { "patientId", "p1" },
                 { "encounterId", "enc-5" },
                 { "draftOrders", drafts } } },
             { "prefetch", { { "medications", empty }, { "statements", empty }, { "allergies", empty } } } };
}

// The same drafts as a selection: the prescriber is choosing, nothing is signed yet.
json orderSelectCall()
{
    json call = orderSignCall();
    call["hook"] = "order-select";
    // A brace list of plain strings becomes a JSON array, since its elements are not key and value
    // pairs. Both drafts are selected, so the call holds the same pair of drugs as the order-sign
    // call and differs only in its hook and selections.
    call["context"]["selections"] = { "MedicationRequest/mr1", "MedicationRequest/mr2" };
    return call;
}

// The result is empty when the request gets no response at all, so callers check it before using
// ->. It owns its response, so the client may be a temporary that ends with the statement.
httplib::Result post(httplib::Client& client, const std::string& path, const std::string& body)
{
    return client.Post(path.c_str(), body, "application/json");
}

// A missing response fails the test but does not stop it, and gives a null value. The HTTP status
// is not looked at: an error body that is JSON is parsed like any other, and one that is not makes
// json::parse throw.
json parsed(const httplib::Result& result)
{
    EXPECT_TRUE(result);
    return result ? json::parse(result->body) : json();
}

// The SHA-256 of a file in lower-case hex, worked out here with OpenSSL.
std::string sha256Of(const std::string& path)
{
    const std::string bytes = pylo::test::readAll(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Two hex digits and the terminating zero. The padding in %02x keeps each byte at two
        // digits, so 10 gives "0a" and the 32 bytes of a SHA-256 give 64 characters.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Returns a pointer into the array passed in, or nullptr when no summary names the pair. The
// caller must keep that array in a variable for as long as it uses the card; a temporary would
// leave the pointer dangling.
const json* drugDrugCard(const json& cards)
{
    for (const auto& card : cards) {
        if (card["summary"].get<std::string>().find("华法林 和 阿司匹林") != std::string::npos) {
            return &card;
        }
    }
    return nullptr;
}

class RecordRoutesTest : public ::testing::TestWithParam<Backend>
{
protected:
    // A skip in SetUp keeps the test body from running. The fixture's members are built before
    // this, which is harmless without PostgreSQL because StoreMaker touches the shared server only
    // in newUrl().
    void SetUp() override { PYLO_SKIP_WITHOUT_BACKEND(GetParam()); }
    // Belongs to the fixture and so outlives the locals of a test body: the directory with the
    // SQLite files is removed only after the servers that use them are gone.
    StoreMaker m_maker { GetParam() };
};

// The JSON review answers as before, byte for byte, and names its record;
// the record holds the call as given and the reference data it was reviewed on.
TEST_P(RecordRoutesTest, aReviewIsAnsweredAsBeforeAndItsRecordHoldsTheCall)
{
    RecordingServer server(m_maker.newUrl());
    // A second server on the same drug database but without a record store. It gives the body to
    // compare with, and shows that the record id header comes only with recording.
    RunningServer baseline(kDemoDatabase);
    const auto answer = post(*server.client(), "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const auto unrecorded = post(*baseline.client(), "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(unrecorded);
    EXPECT_EQ(answer->body, unrecorded->body);
    EXPECT_FALSE(unrecorded->has_header(kRecordIdHeader));
    const std::string id = answer->get_header_value(kRecordIdHeader);
    // A UUID in text form: 32 hex digits and 4 hyphens.
    ASSERT_EQ(id.size(), 36u);

    // There is no wait for the writer between the review and this read, so the test also expects a
    // record to be readable as soon as its review has been answered.
    const auto read = server.client(kAuditToken)->Get(("/v1/records/" + id).c_str());
    ASSERT_TRUE(read);
    ASSERT_EQ(read->status, 200) << read->body;
    const json record = json::parse(read->body);
    EXPECT_EQ(record["route"], "/v1/reviews/group");
    EXPECT_EQ(record["caller"], "token");
    EXPECT_EQ(record["patientId"], "P-0042");
    EXPECT_EQ(record["prescriptionId"], "RX-77");
    EXPECT_EQ(record["prescriber"], "王医生");
    EXPECT_EQ(record["department"], "心内科");
    EXPECT_EQ(record["status"], "pending");
    EXPECT_EQ(record["docLevel"], 3);
    EXPECT_EQ(record["input"]["prescription"][1]["drugname"], "阿司匹林");
    EXPECT_EQ(record["input"]["history"][0]["sParID"], "100000");
    EXPECT_FALSE(record["input"]["history"][0]["drugname"].get<std::string>().empty()); // filled in from the code
    EXPECT_EQ(record["database"]["sha256"], sha256Of(kDemoDatabase));
    EXPECT_EQ(record["database"]["size"], std::filesystem::file_size(kDemoDatabase));
    EXPECT_EQ(record["version"], "test");
    const json& findings = record["findings"];
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0]["kind"], "drug-drug");
    EXPECT_EQ(findings[0]["drugs"], "华法林 和 阿司匹林");
    EXPECT_EQ(findings[0]["severity"], "critical");
}

// The records need the audit token: the review token is refused (403), no token asks for one (401);
// the review token reads only the outcome of one record (status, decisions, appeals), never its input.
// The access log names who read which record, and never a token or a body.
TEST_P(RecordRoutesTest, onlyTheAuditTokenReadsAndTheLogSaysWhoReadWhat)
{
    RecordingServer server(m_maker.newUrl());
    const auto answer = post(*server.client(), "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(answer);
    const std::string id = answer->get_header_value(kRecordIdHeader);
    const std::string recordPath = "/v1/records/" + id;
    // The status is the one a caller gets on the audit routes in general; the review token's one
    // exception is worked out in the loop. The audit token must stay last: its decision is
    // accepted and would change the "pending" that the review token's read expects.
    const struct
    {
        std::string token;
        int status;
    } callers[] = { { kReviewToken, 403 }, { "", 401 }, { "not-a-token-at-all", 401 }, { kAuditToken, 200 } };
    for (const auto& caller : callers) {
        for (const std::string& path : { recordPath, std::string("/v1/records"), std::string("/v1/stats") }) {
            const auto got = server.client(caller.token)->Get(path.c_str());
            ASSERT_TRUE(got);
            // True for one combination only. The review token gets 200 on the record's own path,
            // but 403 on the listing and on the statistics.
            const bool outcome = caller.token == kReviewToken && path == recordPath;
            EXPECT_EQ(got->status, outcome ? 200 : caller.status)
                << path << " with \"" << caller.token << "\": " << got->body;
            if (outcome && got->status == 200) {
                // The outcome and nothing else: a review token that leaks opens no patient data.
                const json read = json::parse(got->body);
                EXPECT_EQ(read["status"], "pending");
                std::set<std::string> keys;
                for (const auto& member : read.items()) {
                    keys.insert(member.key());
                }
                // The whole set of keys is compared, so a field added to the outcome later fails
                // here until someone decides that the review token may see it.
                EXPECT_EQ(keys,
                          (std::set<std::string> { "id", "at", "prescriptionId", "status", "decisions", "appeals" }));
                EXPECT_EQ(read["id"], id);
                EXPECT_EQ(read["prescriptionId"], "RX-77");
                // Values from kGroupReview that must not turn up anywhere in the body, under
                // whatever key. RX-77 is left out because the outcome does carry the prescription
                // id.
                for (const char* given : { "P-0042", "王医生", "心内科", "华法林", "100000" }) {
                    EXPECT_THAT(got->body, ::testing::Not(HasSubstr(given)));
                }
            }
        }
        // Each caller also tries to decide. Only the audit token gets 201; the others get the same
        // 403 or 401 as on the reading routes, even the review token that could read the outcome.
        const auto decided = post(*server.client(caller.token), recordPath + "/decision",
                                  R"({"verdict": "通过", "pharmacist": "李药师"})");
        ASSERT_TRUE(decided);
        EXPECT_EQ(decided->status, caller.status == 200 ? 201 : caller.status) << decided->body;
    }
    bool readLogged = false;
    bool outcomeLogged = false;
    bool listLogged = false;
    for (const auto& line : server.accessLog()) {
        // Checked on every line, those of refused calls included, because a refused request
        // carries a token and a body too.
        EXPECT_THAT(line, ::testing::Not(HasSubstr(kReviewToken)));
        EXPECT_THAT(line, ::testing::Not(HasSubstr(kAuditToken)));
        EXPECT_THAT(line, ::testing::Not(HasSubstr("华法林")));
        const json entry = json::parse(line);
        // The decision posts have a longer path, so this matches only successful reads of the
        // record. There are two kinds of them, logged with the callers "audit" and "token", and
        // the flags accumulate because each kind stands on a line of its own.
        if (entry["path"] == recordPath && entry["status"] == 200) {
            EXPECT_EQ(entry["records"], json::array({ id }));
            readLogged = readLogged || entry["caller"] == "audit";
            outcomeLogged = outcomeLogged || entry["caller"] == "token";
        }
        if (entry["path"] == "/v1/records" && entry["status"] == 200) {
            // The store is new and holds one review, so the listing returned this record and the
            // log must name exactly this id.
            EXPECT_EQ(entry["records"], json::array({ id }));
            listLogged = true;
        }
    }
    EXPECT_TRUE(readLogged);
    EXPECT_TRUE(outcomeLogged);
    EXPECT_TRUE(listLogged);
}

// The range of a listing: `from` is included; `to` as a date includes that whole day, as a time
// it is excluded.
TEST_P(RecordRoutesTest, aRangeToADateTakesTheWholeDayAndToATimeStopsBeforeIt)
{
    const std::string url = m_maker.newUrl();
    RecordingServer server(url);
    // The key is the record id and the value its time, so that a listed id can be turned back into
    // the time the expectations are written in.
    std::map<std::string, std::string> idAt; // by time
    std::vector<ReviewRecord> records;
    // The times sit on both edges of 3 March: the last millisecond before it, its first instant, a
    // time within it, its last millisecond and the first instant of the next day. An error of one
    // millisecond at either bound changes a listing.
    for (const char* at : { "2026-03-02T23:59:59.999Z", "2026-03-03T00:00:00.000Z", "2026-03-03T08:00:00.000Z",
                            "2026-03-03T23:59:59.999Z", "2026-03-04T00:00:00.000Z" }) {
        ReviewRecord record;
        record.id = newUuid();
        record.at = at;
        record.route = "/v1/reviews/group";
        record.caller = "token";
        record.input = R"({"prescription":[]})";
        record.databaseFile = kDemoDatabase;
        record.databaseModified = "2026-01-01T00:00:00Z";
        record.databaseSha256 = std::string(64, '0');
        record.programVersion = "test";
        idAt[record.id] = at;
        records.push_back(record);
    }
    // Written straight to the store, past the server's queue, because the test needs records with
    // times it chose itself. The server already has the same store open and must see them in its
    // next listing.
    openRecordStore(url)->write(records);
    // With to=2026-03-03 the record of 23:59:59.999 is listed and the one of midnight on the 4th
    // is not. With to=2026-03-03T08:00:00Z the record of exactly 08:00 is left out, while from=
    // with the same time takes it in. A from one millisecond later drops it again.
    const struct
    {
        std::string query;
        std::set<std::string> listed; // the times of the records listed
    } cases[] = {
        { "?from=2026-03-03&to=2026-03-03",
          { "2026-03-03T00:00:00.000Z", "2026-03-03T08:00:00.000Z", "2026-03-03T23:59:59.999Z" } },
        { "?to=2026-03-02", { "2026-03-02T23:59:59.999Z" } },
        { "?to=2026-03-03T08:00:00Z", { "2026-03-02T23:59:59.999Z", "2026-03-03T00:00:00.000Z" } },
        { "?from=2026-03-03T08:00:00Z",
          { "2026-03-03T08:00:00.000Z", "2026-03-03T23:59:59.999Z", "2026-03-04T00:00:00.000Z" } },
        { "?from=2026-03-03T08:00:00.001Z&to=2026-03-04T00:00:00Z", { "2026-03-03T23:59:59.999Z" } },
    };
    auto audit = server.client(kAuditToken);
    for (const auto& c : cases) {
        const auto listed = audit->Get(("/v1/records" + c.query).c_str());
        ASSERT_TRUE(listed) << c.query;
        ASSERT_EQ(listed->status, 200) << c.query << ": " << listed->body;
        // A set, so the cases check which records are listed and not their order.
        std::set<std::string> times;
        const json page = json::parse(listed->body);
        for (const auto& summary : page["records"]) {
            // at() throws for an id the test did not write, so a stray record cannot pass
            // unnoticed.
            times.insert(idAt.at(summary["id"].get<std::string>()));
        }
        EXPECT_EQ(times, c.listed) << c.query;
    }
}

// Only a signed prescription waits for a pharmacist: a selection being made and a review of one
// drug are recorded as not for review, whatever they find.
TEST_P(RecordRoutesTest, onlySignedPrescriptionsAreForReview)
{
    RecordingServer server(m_maker.newUrl());
    // The select call holds the same two drafts as the sign call, so their different statuses come
    // from the kind of call and not from what was found.
    const struct
    {
        std::string route;
        std::string body;
        std::string status;
    } cases[] = {
        { "/v1/reviews/group", kGroupReview, "pending" },
        { "/cds-services/pylo-order-sign", orderSignCall().dump(), "pending" },
        { "/cds-services/pylo-order-select", orderSelectCall().dump(), "not-for-review" },
        { "/v1/reviews/single", R"({"drugcode1": 101, "drugname": "华法林"})", "not-for-review" },
    };
    for (const auto& c : cases) {
        const auto answer = post(*server.client(), c.route, c.body);
        ASSERT_TRUE(answer) << c.route;
        ASSERT_EQ(answer->status, 200) << c.route << ": " << answer->body;
        const std::string id = answer->get_header_value(kRecordIdHeader);
        // Waits until this one record is in the store, for at most 30 seconds, so the status read
        // next is the stored one.
        ASSERT_TRUE(server.writer().waitWritten(id, std::chrono::seconds(30))) << c.route;
        EXPECT_EQ(parsed(server.client(kAuditToken)->Get(("/v1/records/" + id).c_str()))["status"], c.status)
            << c.route;
    }
}

// Decisions are appended; the last gives the status; bad ones are refused with a reason.
TEST_P(RecordRoutesTest, thePharmacistsDecisionsGiveTheStatus)
{
    RecordingServer server(m_maker.newUrl());
    const auto answer = post(*server.client(), "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(answer);
    const std::string id = answer->get_header_value(kRecordIdHeader);
    auto audit = server.client(kAuditToken);
    const struct
    {
        const char* body;
        int status;
        // A part of the raw response body. That body is JSON, so a quoted key appears in it with
        // backslashes, which is why the expected text for "signature" escapes both the backslash
        // and the quote.
        const char* says;
    } refused[] = {
        { R"({"verdict": "同意", "pharmacist": "李药师"})", 400, "通过, 退回 or 双签通过" },
        { R"({"verdict": "通过"})", 400, "pharmacist" },
        { R"({"verdict": "退回", "pharmacist": "李药师"})", 400, "reason" },
        { R"({"verdict": "通过", "pharmacist": "李药师", "signature": "x"})", 400, "unknown key \\\"signature\\\"" },
        { R"({"verdict": 1, "pharmacist": "李药师"})", 400, "verdict must be a string" },
        { "[1, 2", 400, "JSON object" },
    };
    // Each body breaks one rule: a verdict outside the three allowed, no pharmacist, a return
    // without a reason, an unknown key, a verdict of the wrong type, and text that is not a JSON
    // object. All go to the same record, which must keep no trace of them.
    for (const auto& example : refused) {
        const auto got = post(*audit, "/v1/records/" + id + "/decision", example.body);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, example.status) << example.body;
        EXPECT_THAT(got->body, HasSubstr(example.says)) << example.body;
    }
    const auto returned = post(*audit, "/v1/records/" + id + "/decision",
                               R"({"verdict": "退回", "pharmacist": "李药师", "reason": "剂量过大"})");
    ASSERT_TRUE(returned);
    ASSERT_EQ(returned->status, 201) << returned->body;
    EXPECT_EQ(json::parse(returned->body)["status"], "returned");
    EXPECT_EQ(parsed(audit->Get("/v1/records?status=returned"))["records"].size(), 1u);
    // The appeal goes through the default client, the one that sends reviews, while the decisions
    // need the audit token.
    const auto appealed = post(*server.client(), "/v1/records/" + id + "/appeal", R"({"reason": "病情需要"})");
    ASSERT_TRUE(appealed);
    ASSERT_EQ(appealed->status, 201) << appealed->body;
    const auto passed = post(*audit, "/v1/records/" + id + "/decision",
                             R"({"verdict": "双签通过", "pharmacist": "张药师", "comment": "已与医生沟通"})");
    ASSERT_TRUE(passed);
    ASSERT_EQ(passed->status, 201) << passed->body;
    const json record = parsed(audit->Get(("/v1/records/" + id).c_str()));
    // Two, although eight decisions were posted: the six refused ones left nothing. They come in
    // the order they were made, the return first.
    ASSERT_EQ(record["decisions"].size(), 2u);
    EXPECT_EQ(record["decisions"][0]["reason"], "剂量过大");
    EXPECT_EQ(record["decisions"][1]["comment"], "已与医生沟通");
    EXPECT_EQ(record["decisions"][1]["caller"], "audit");
    EXPECT_EQ(record["status"], "passed");
    // The filter goes by the present status, not by the history. The earlier return is still among
    // the decisions, but the record no longer counts as returned.
    EXPECT_TRUE(parsed(audit->Get("/v1/records?status=returned"))["records"].empty());
    EXPECT_EQ(parsed(audit->Get("/v1/records?status=passed&patient=P-0042"))["records"].size(), 1u);

    const auto unknown = post(*audit, "/v1/records/00000000-0000-4000-8000-000000000000/decision",
                              R"({"verdict": "通过", "pharmacist": "李药师"})");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    // Days and times of the calendar only, and only a cursor the service wrote.
    for (const char* query :
         { "?status=done", "?from=yesterday", "?limit=0", "?limit=501", "?colour=red", "?from=2026-13-01",
           "?from=2026-02-30", "?from=2026-02-29", "?to=2026-03-01T99:00:00Z", "?to=2026-03-01T23:60:00Z",
           "?from=2026-03-02&to=2026-03-01", "?cursor=abc", "?cursor=2026-03-01T08:00:00.000Z|abc" }) {
        const auto bad = audit->Get((std::string("/v1/records") + query).c_str());
        ASSERT_TRUE(bad);
        EXPECT_EQ(bad->status, 400) << query;
    }
    // The statistics check their range as strictly as the listing does; hour 24 is refused as
    // well.
    for (const char* path : { "/v1/stats?from=2026-02-30", "/v1/stats?to=2026-01-01T24:00:00Z" }) {
        EXPECT_EQ(audit->Get(path)->status, 400) << path;
    }
    // The counterparts that must pass: a real leap day, the last millisecond of a day, and an
    // empty from, which is accepted and not treated as a bad date.
    for (const char* query : { "?from=2028-02-29", "?to=2026-03-01T23:59:59.999Z", "?from=" }) {
        const auto good = audit->Get((std::string("/v1/records") + query).c_str());
        ASSERT_TRUE(good);
        EXPECT_EQ(good->status, 200) << query << ": " << good->body;
    }
    // The cursor the service wrote leads to the next page.
    post(*server.client(), "/v1/reviews/group", kGroupReview);
    // Both reviews must be in the store before the listing. With only one there, a page of one
    // record would be the last and would have no cursor.
    server.writer().waitDrained(std::chrono::seconds(30));
    const json first = parsed(audit->Get("/v1/records?limit=1"));
    ASSERT_TRUE(first["next"].is_string());
    // The cursor is encoded because it may hold characters that have a meaning of their own in a
    // query string.
    const auto next = audit->Get("/v1/records?limit=1&cursor=" + httplib::detail::encode_query_param(first["next"]));
    ASSERT_EQ(next->status, 200) << next->body;
    // There are two records and one to a page, so a cursor that did not move on would return the
    // first one again.
    EXPECT_NE(json::parse(next->body)["records"][0]["id"], first["records"][0]["id"]);
}

// An override reason a clinician typed reaches the statistics' CSV as text, never as a formula.
TEST_P(RecordRoutesTest, theStatisticsCsvNeutralisesFormulas)
{
    RecordingServer server(m_maker.newUrl());
    const auto answer = post(*server.client(), "/cds-services/pylo-order-sign", orderSignCall().dump());
    ASSERT_TRUE(answer);
    const json cards = json::parse(answer->body)["cards"];
    const json* card = drugDrugCard(cards);
    ASSERT_NE(card, nullptr) << answer->body;
    // A reason with a system and a code that the card did not offer; its display text is what ends
    // up in the reasons column.
    const json reason = { { "system", "urn:hospital:reasons" }, { "code", "x" }, { "display", "=1+2" } };
    const json feedback = { { "card", (*card)["uuid"] },
                            { "outcome", "overridden" },
                            { "overrideReason", { { "reason", reason } } },
                            { "outcomeTimestamp", "2026-03-01T10:00:00Z" } };
    const auto stored = post(*server.client(), "/cds-services/pylo-order-sign/feedback",
                             json { { "feedback", json::array({ feedback }) } }.dump());
    ASSERT_EQ(stored->status, 200) << stored->body;
    // The same route answers JSON or CSV, chosen by the Accept header.
    const auto csv = server.client(kAuditToken)->Get("/v1/stats", { { "Accept", "text/csv" } });
    ASSERT_EQ(csv->status, 200);
    // The card was shown once and overridden once, so the rate is 1.000. The reasons cell would
    // read "=1+2 (1)"; as it starts with an equals sign it gets an apostrophe in front and quotes
    // around it.
    EXPECT_THAT(csv->body, HasSubstr(",1.000,\"'=1+2 (1)\"\r\n"));
}

// Each card has a uuid and the reasons to override it; the drug-drug card
// offers to cancel each draft; feedback on it is stored and counted.
TEST_P(RecordRoutesTest, cdsCardsTakeFeedbackAllOrNone)
{
    RecordingServer server(m_maker.newUrl());
    const auto answer = post(*server.client(), "/cds-services/pylo-order-sign", orderSignCall().dump());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const json cards = json::parse(answer->body)["cards"];
    const json* card = drugDrugCard(cards);
    ASSERT_NE(card, nullptr) << answer->body;
    // This uuid is how later feedback names the card, whichever request it comes in.
    const std::string uuid = (*card)["uuid"];
    EXPECT_EQ(uuid.size(), 36u);
    ASSERT_EQ((*card)["overrideReasons"].size(), 5u);
    EXPECT_EQ((*card)["overrideReasons"][0]["display"], "获益大于风险");
    EXPECT_EQ((*card)["overrideReasons"][0]["system"], kOverrideReasonSystem);
    // One suggestion for each draft, in the order of the drafts: the first deletes mr1 and the
    // second mr2.
    ASSERT_EQ((*card)["suggestions"].size(), 2u);
    const json& action = (*card)["suggestions"][0]["actions"][0];
    EXPECT_EQ(action["type"], "delete");
    EXPECT_EQ(action["resourceId"], json::array({ "MedicationRequest/mr1" }));
    EXPECT_EQ((*card)["suggestions"][1]["actions"][0]["resourceId"], json::array({ "MedicationRequest/mr2" }));

    // The reason is one the card itself offered, sent back unchanged, with the clinician's own
    // comment beside it.
    const json overridden
        = { { "card", uuid },
            { "outcome", "overridden" },
            { "overrideReason", { { "reason", (*card)["overrideReasons"][0] }, { "userComment", "已告知患者" } } },
            { "outcomeTimestamp", "2026-03-01T10:00:00Z" } };
    const json unknownCard = { { "card", "11111111-2222-4333-8444-555555555555" },
                               { "outcome", "accepted" },
                               { "outcomeTimestamp", "2026-03-01T10:00:00Z" } };
    // One good entry and one for a card that was not issued, in a single request. The answer is
    // 404 and names the unknown card, and the good entry must not be kept either; the size of the
    // record's feedback shows that further down.
    const auto mixed = post(*server.client(), "/cds-services/pylo-order-sign/feedback",
                            json { { "feedback", json::array({ overridden, unknownCard }) } }.dump());
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->status, 404) << mixed->body;
    EXPECT_THAT(mixed->body, HasSubstr("11111111-2222-4333-8444-555555555555"));
    // An empty list, broken JSON, and an entry with an unknown outcome and a timestamp that is no
    // time. These are malformed and give 400, whereas a well-formed entry for an unknown card
    // gives 404.
    for (const std::string& bad :
         { std::string(R"({"feedback": []})"), std::string("{"),
           json { { "feedback",
                    json::array({ { { "card", uuid }, { "outcome", "ignored" }, { "outcomeTimestamp", "x" } } }) } }
               .dump() }) {
        const auto got = post(*server.client(), "/cds-services/pylo-order-sign/feedback", bad);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 400) << bad;
    }
    // The entry from the mixed request again, now alone. It must be taken, and be the only one on
    // the record.
    const auto stored = post(*server.client(), "/cds-services/pylo-order-sign/feedback",
                             json { { "feedback", json::array({ overridden }) } }.dump());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->status, 200) << stored->body;

    auto audit = server.client(kAuditToken);
    const auto id = answer->get_header_value(kRecordIdHeader);
    const json record = parsed(audit->Get(("/v1/records/" + id).c_str()));
    EXPECT_EQ(record["patientId"], "p1");
    EXPECT_EQ(record["encounterId"], "enc-5");
    ASSERT_EQ(record["feedback"].size(), 1u); // the refused request left nothing
    EXPECT_EQ(record["feedback"][0]["overrideReason"]["display"], "获益大于风险");
    EXPECT_EQ(record["feedback"][0]["overrideReason"]["userComment"], "已告知患者");

    const json stats = parsed(audit->Get("/v1/stats"));
    const json* rule = nullptr;
    // The other finding kinds may have rows of their own, so the row is looked up by its kind and
    // not by its position.
    for (const auto& candidate : stats["rules"]) {
        if (candidate["kind"] == "drug-drug") {
            rule = &candidate;
        }
    }
    ASSERT_NE(rule, nullptr) << stats.dump();
    EXPECT_EQ((*rule)["shown"], 1);
    EXPECT_EQ((*rule)["overridden"], 1);
    // One override out of one showing, so the rate is 1.0 here and 1.000 in the CSV.
    EXPECT_EQ((*rule)["overrideRate"], 1.0);
    EXPECT_EQ((*rule)["reasons"][0]["reason"], "获益大于风险");
    EXPECT_EQ(stats["reviews"], 1);
    const auto csv = audit->Get("/v1/stats", { { "Accept", "text/csv" } });
    ASSERT_TRUE(csv);
    EXPECT_THAT(csv->get_header_value("Content-Type"), HasSubstr("text/csv"));
    EXPECT_THAT(csv->body, HasSubstr("kind,rule,shown,accepted,overridden,override_rate,reasons\r\n"));
    // Shown 1, accepted 0, overridden 1, then the rate and the reason with its count. This reason
    // needs no quoting, unlike one that starts like a formula.
    EXPECT_THAT(csv->body, HasSubstr(",1,0,1,1.000,获益大于风险 (1)\r\n"));
}

// Two instances on one store: feedback and a decision sent to one for a review the other answered.
// Feedback takes the credentials the service call takes: with both the static token and trusted
// clients, an EHR's signed token meant for the feedback URL is accepted as the static token is.
TEST(RecordFeedbackAccessTest, feedbackTakesATrustedClientsTokenMeantForIt)
{
    const std::string issuer = "https://ehr.example.org";
    const std::string publicUrl = "https://cds.example.org/pylo";
    const std::string service = "/cds-services/pylo-order-sign";
    const TestSigningKey key("ehr-1", "P-256");
    pylo::test::TempDirectory directory;
    // The temporary stream is closed at the end of the statement, so the key file is complete
    // before the verifier is given its path.
    std::ofstream(directory.file("ehr.jwks")) << json { { "keys", { key.jwk() } } }.dump();
    // The callback adds the public URL and the trusted client to the settings; the static review
    // token stays valid beside them, and that combination is what the test is about.
    RecordingServer server(directory.file("records.sqlite"), {}, {}, [&](ServerSettings& settings) {
        settings.publicUrl = publicUrl;
        settings.jwtVerifier
            = std::make_shared<JwtVerifier>(std::vector<TrustedClient> { { issuer, directory.file("ehr.jwks"), {} } },
                                            std::chrono::seconds(30), std::make_shared<MemoryTokenReplayGuard>());
    });
    // Whole seconds since the epoch, the unit of the exp and iat claims in a JWT.
    const long long now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    int serial = 0;
    // Each call makes a new token, valid for 300 seconds and bound to one URL through its
    // audience. The counter gives each its own jti, so no two tokens of this test look like the
    // same one used twice.
    const auto signedFor = [&](const std::string& path) {
        return key.sign("ES256",
                        { { "iss", issuer },
                          { "aud", publicUrl + path },
                          { "exp", now + 300 },
                          { "iat", now },
                          { "jti", "call-" + std::to_string(++serial) } });
    };
    const auto answer
        = server.client(signedFor(service))->Post(service.c_str(), orderSignCall().dump(), "application/json");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const json cards = json::parse(answer->body)["cards"];
    const json* card = drugDrugCard(cards);
    ASSERT_NE(card, nullptr) << answer->body;
    const json feedback = { { "feedback",
                              json::array({ { { "card", (*card)["uuid"] },
                                              { "outcome", "accepted" },
                                              { "outcomeTimestamp", "2026-03-01T10:00:00Z" } } }) } };

    const std::string feedbackPath = service + "/feedback";
    // The signed tokens are made here: after call-1 for the review, call-2 is for the feedback URL
    // and call-3 for the service. As call-3 has not been used before, its 401 comes from the
    // audience and not from a second use.
    const struct
    {
        const char* what;
        std::string token;
        int status;
    } cases[] = {
        { "a signed token meant for the feedback URL", signedFor(feedbackPath), 200 },
        { "the static token", kReviewToken, 200 },
        { "a signed token meant for the service call", signedFor(service), 401 },
        { "the audit token", kAuditToken, 401 },
        { "no token", "", 401 },
    };
    // The same feedback is sent each time, and both valid callers get 200, so repeating it for a
    // card is not refused.
    for (const auto& example : cases) {
        const auto got = server.client(example.token)->Post(feedbackPath.c_str(), feedback.dump(), "application/json");
        ASSERT_TRUE(got) << example.what;
        EXPECT_EQ(got->status, example.status) << example.what << ": " << got->body;
    }
}

// One instance answers the reviews and the other takes what follows. The second has issued neither
// the card nor the record id, so it must find both in the shared store, and the first must then
// see the new status and the feedback although neither passed through it.
TEST_P(RecordRoutesTest, twoInstancesShareOneStore)
{
    const std::string url = m_maker.newUrl();
    RecordingServer first(url);
    RecordingServer second(url);
    const auto cds = post(*first.client(), "/cds-services/pylo-order-sign", orderSignCall().dump());
    ASSERT_TRUE(cds);
    const json cards = json::parse(cds->body)["cards"];
    const json* card = drugDrugCard(cards);
    ASSERT_NE(card, nullptr);
    const auto review = post(*first.client(), "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(review);
    const std::string id = review->get_header_value(kRecordIdHeader);
    // The record may still be queued on the first instance: the second waits for the store, not for it.
    ASSERT_TRUE(first.writer().waitDrained(std::chrono::seconds(30)));

    const json feedback = {
        { "feedback",
          json::array({ { { "card", (*card)["uuid"] },
                          { "outcome", "accepted" },
                          { "acceptedSuggestions", json::array({ { { "id", (*card)["suggestions"][0]["uuid"] } } }) },
                          { "outcomeTimestamp", "2026-03-01T10:00:00Z" } } }) }
    };
    const auto stored = post(*second.client(), "/cds-services/pylo-order-sign/feedback", feedback.dump());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, 200) << stored->body;
    const auto decided = post(*second.client(kAuditToken), "/v1/records/" + id + "/decision",
                              R"({"verdict": "通过", "pharmacist": "李药师"})");
    ASSERT_TRUE(decided);
    EXPECT_EQ(decided->status, 201) << decided->body;
    EXPECT_EQ(parsed(first.client(kAuditToken)->Get(("/v1/records/" + id).c_str()))["status"], "passed");
    const json cdsRecord
        = parsed(first.client(kAuditToken)->Get(("/v1/records/" + cds->get_header_value(kRecordIdHeader)).c_str()));
    ASSERT_EQ(cdsRecord["feedback"].size(), 1u);
    // Feedback sends an accepted suggestion as an object with an id; the record gives it back as
    // the bare uuid.
    EXPECT_EQ(cdsRecord["feedback"][0]["acceptedSuggestions"][0], (*card)["suggestions"][0]["uuid"]);
}

// Runs each TEST_P above once per backend and ends its name with Sqlite or Postgres. The plain
// TEST cases are not part of this and run once.
INSTANTIATE_TEST_SUITE_P(Backends, RecordRoutesTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

// A store that cannot be reached: reviews go on, health says degraded, info counts;
// with records required, a review whose record cannot be queued is refused, never lost.
TEST(RecordFaultsTest, anUnreachableStoreDegradesAndRequiredRecordsRefuse)
{
    pylo::test::TempDirectory nowhere;
    // An empty directory holds no server socket, so connecting fails without any server having to
    // be stopped.
    const std::string url = "postgresql:///none?host=" + nowhere.path().string() + "&port=18351&connect_timeout=2";
    RecordSettings required;
    required.required = true;
    required.waitForQueued = std::chrono::milliseconds(100);
    WriterSettings small;
    // Nothing leaves the queue while the store is unreachable, so the first two reviews fill it,
    // and the third and the CDS call find no room.
    small.queueLimit = 2;
    RecordingServer server(url, required, small);
    auto client = server.client();
    for (int i = 0; i < 2; ++i) {
        const auto answer = post(*client, "/v1/reviews/group", kGroupReview);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << answer->body;
    }
    const auto refused = post(*client, "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_FALSE(refused->has_header(kRecordIdHeader));
    EXPECT_THAT(refused->body, HasSubstr("must record every review"));
    const auto cds = post(*client, "/cds-services/pylo-order-sign", orderSignCall().dump());
    ASSERT_TRUE(cds);
    EXPECT_EQ(cds->status, 503);

    const auto health = server.client("")->Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(json::parse(health->body)["status"], "degraded");
    // Two reviews are queued and two calls were refused. Nothing counts as lost, because a caller
    // that got 503 was given no answer whose record could be missing.
    const json records = parsed(client->Get("/v1/info"))["records"];
    EXPECT_EQ(records["queued"], 2);
    EXPECT_EQ(records["refused"], 2);
    EXPECT_EQ(records["lost"], 0);
    EXPECT_EQ(records["available"], false);
    EXPECT_THAT(records["lastError"].get<std::string>(), HasSubstr("cannot connect to PostgreSQL"));
    // Reading routes say the store is unavailable.
    const auto read = server.client(kAuditToken)->Get("/v1/records");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 503);
    EXPECT_THAT(read->body, HasSubstr("unavailable"));
}

// Without records required, a full queue loses the record: the review is answered without
// a record id, the loss is logged and counted, and health says degraded.
TEST(RecordFaultsTest, aFullQueueLosesARecordAndSaysSo)
{
    pylo::test::TempDirectory nowhere;
    const std::string url = "postgresql:///none?host=" + nowhere.path().string() + "&port=18351";
    WriterSettings small;
    // The first review takes the only place and the second finds the queue full. The record
    // settings are left at their defaults, so this one is answered all the same.
    small.queueLimit = 1;
    RecordingServer server(url, {}, small);
    auto client = server.client();
    const auto queued = post(*client, "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(queued);
    EXPECT_TRUE(queued->has_header(kRecordIdHeader));
    const auto lost = post(*client, "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->status, 200);
    // The clinical answer is the same with or without a record; only the missing header tells the
    // caller.
    EXPECT_EQ(lost->body, queued->body);
    EXPECT_FALSE(lost->has_header(kRecordIdHeader));
    EXPECT_EQ(json::parse(server.client("")->Get("/v1/health")->body)["status"], "degraded");
    EXPECT_EQ(parsed(client->Get("/v1/info"))["records"]["lost"], 1);
    // The note must name the route and the loss on the same line, so that the log tells which kind
    // of review went unrecorded.
    const auto notes = server.notes();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& line) {
        return line.find("/v1/reviews/group") != std::string::npos && line.find("is lost") != std::string::npos;
    }));
}

// A decision for a record still on the queue (its store down) waits a while for it, then asks the
// caller to try again; once the record is written it is taken.
TEST(RecordFaultsTest, aDecisionForARecordStillQueuedWaitsThenAnswers503)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer postgres;
    const std::string url = postgres.createDatabase("still_queued");
    // The database has to be created first, as that needs a running server. The recording server
    // then starts with its store already down.
    postgres.stop();
    RecordingServer server(url);
    const auto answer = post(*server.client(), "/v1/reviews/group", kGroupReview);
    ASSERT_TRUE(answer);
    const std::string decisionPath = "/v1/records/" + answer->get_header_value(kRecordIdHeader) + "/decision";
    const std::string decision = R"({"verdict": "通过", "pharmacist": "李药师"})";
    const auto asked = std::chrono::steady_clock::now();
    const auto waited = post(*server.client(kAuditToken), decisionPath, decision);
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->status, 503) << waited->body;
    // Only a lower bound is checked: a 503 sent at once fails the test, while a slow machine does
    // not. The clock is read before the request is sent, so the whole wait is counted.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2900));

    // The server comes back on the same data directory, socket and port, so the URL is still right
    // and the database still exists.
    postgres.start();
    ASSERT_TRUE(server.writer().waitDrained(std::chrono::seconds(120))) << server.writer().counts().lastError;
    const auto taken = post(*server.client(kAuditToken), decisionPath, decision);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 201) << taken->body;
}

// PostgreSQL stopped while clients keep sending reviews, then started again: every
// review is answered meanwhile, health says degraded while the store is down, and
// every answered review's record is written once it is back.
TEST(RecordFaultsTest, reviewsGoOnWhilePostgresIsDownAndTheirRecordsAreWrittenWhenItIsBack)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer postgres; // a server of its own: stopping it stops no other test
    const std::string url = postgres.createDatabase("under_load");
    WriterSettings writer;
    // Far more than the clients should send during the outage, because a full queue would lose
    // records and spoil the count. The short retry times let the writer find the server soon after
    // it is back.
    writer.queueLimit = 100000;
    writer.retryFirst = std::chrono::milliseconds(20);
    writer.retryMost = std::chrono::milliseconds(200);
    RecordingServer server(url, {}, writer);

    // Guards ids, which four threads append to; the counters and the stop flag are atomic and need
    // no lock.
    std::mutex mutex;
    std::vector<std::string> ids;
    std::atomic<int> answered = 0;
    std::atomic<int> failed = 0;
    std::atomic<bool> done = false;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&] {
            auto client = server.client();
            while (!done) {
                const auto answer = post(*client, "/v1/reviews/group", kGroupReview);
                // No response, an error status and an answer without a record id all count as a
                // failure. The thread carries on, so the total shows up at the end instead of
                // cutting the load short.
                if (!answer || answer->status != 200 || !answer->has_header(kRecordIdHeader)) {
                    ++failed;
                    continue;
                }
                const std::lock_guard lock(mutex);
                ids.push_back(answer->get_header_value(kRecordIdHeader));
                ++answered;
            }
        });
    }
    // Gives up after 120 seconds and returns false, so a server that stops answering fails the
    // test instead of hanging it.
    const auto answeredReach = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (answered < count && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return answered >= count;
    };
    const auto health = [&] {
        return json::parse(server.client("")->Get("/v1/health")->body)["status"].get<std::string>();
    };
    // Until the threads are joined the checks are EXPECT and not ASSERT: an early return would
    // destroy running std::thread objects, which ends the whole process.
    EXPECT_TRUE(answeredReach(50));
    postgres.stop();
    // Read after the stop has finished, so the 200 further answers waited for below are given with
    // the store down.
    const int whenStopped = answered;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Health need not change at the instant of the stop, so it is polled for up to 60 seconds
    // before being checked.
    while (health() != "degraded" && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(health(), "degraded");
    EXPECT_TRUE(answeredReach(whenStopped + 200)); // reviews go on being answered
    const json down = parsed(server.client()->Get("/v1/info"))["records"];
    EXPECT_EQ(down["available"], false);
    EXPECT_GT(down["queued"].get<int>(), 0);
    postgres.start();
    // The target is worked out once, at the call: 50 more than had been answered at that moment,
    // which proves that reviews also go on after the restart.
    EXPECT_TRUE(answeredReach(answered + 50));
    // Each client finishes the request it is in and then leaves its loop. After the joins, ids can
    // be read without the lock.
    done = true;
    for (auto& client : clients) {
        client.join();
    }
    EXPECT_EQ(failed, 0);
    // Records from the outage may still be queued here, so the health, the counts and the listing
    // are checked only after the queue is empty.
    ASSERT_TRUE(server.writer().waitDrained(std::chrono::seconds(120))) << server.writer().counts().lastError;
    EXPECT_EQ(health(), "ready");
    const WriterCounts counts = server.writer().counts();
    EXPECT_EQ(counts.lost, 0u);
    // The database is new and each id stands for one answered review, so a record missing or
    // counted twice makes the numbers differ.
    EXPECT_EQ(counts.written, ids.size());

    auto store = openRecordStore(url);
    RecordFilter filter;
    filter.limit = 500;
    std::set<std::string> stored;
    // Reads page by page until there is no cursor for a next one: 1200 records would come as 500,
    // 500 and 200.
    for (;;) {
        const RecordPage page = store->list(filter);
        for (const auto& record : page.records) {
            stored.insert(record.id);
        }
        if (!page.nextCursor) {
            break;
        }
        filter.afterCursor = page.nextCursor;
    }
    // Compares both ways: an answered review without a record fails, and so does a record that no
    // client was told of.
    EXPECT_EQ(stored, std::set<std::string>(ids.begin(), ids.end()));
}

// An SQLite record file that cannot be written stops the start with a message that names it.
TEST(RecordFaultsTest, anUnwritableRecordFileStopsTheStart)
{
    if (!pylo::test::privateMountsAvailable()) {
        GTEST_SKIP() << pylo::test::kNeedsPrivateMounts;
    }
    pylo::test::TempDirectory directory;
    const std::string file = directory.file("records.sqlite");
    const std::string data = std::filesystem::path(kDemoDatabase).parent_path().string();
    // The command runs while the directory is mounted read-only, and its result comes back as one
    // string, the exit code, a space and the error text. The checks are then made out here.
    const std::string outcome
        = pylo::test::inPrivateMounts({ pylo::test::readOnlyMount(directory.path().string()) }, [&] {
              std::ostringstream err;
              // Seven entries, matching the count passed below. Port 0 lets the system pick a free
              // one.
              const char* argv[]
                  = { "pylo-serve", "--data", data.c_str(), "--listen", "127.0.0.1:0", "--records", file.c_str() };
              const int code = runServeCommand(7, argv, err);
              return std::to_string(code) + " " + err.str();
          });
    // The space after the number keeps a longer code that begins with the same digits from
    // matching.
    EXPECT_THAT(outcome, ::testing::StartsWith(std::to_string(kServeRecordsUnavailable) + " "));
    EXPECT_THAT(outcome, HasSubstr("cannot open the record file " + file + " for writing"));
}

} // namespace
} // namespace pylo::serve::test
