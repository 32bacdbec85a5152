// The queue of prescriptions waiting for a pharmacist: what waits and in which order, holds,
// decisions and the prescriber's appeal as the hospital system sees them, the review timeout,
// and the auditors' figures. On SQLite and on a shared PostgreSQL store.
#include "QueueStore.h"
#include "QueueSummary.h"
#include "RecordBackends.h"
#include "WorkbenchServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> queuedIds(Browser& browser)
{
    std::vector<std::string> ids;
    const json queue = bodyOf(browser.get("/v1/workbench/queue"));
    for (const auto& item : queue["items"]) {
        ids.push_back(item["id"]);
    }
    return ids;
}

json outcome(WorkbenchServer& server, const std::string& id)
{
    return bodyOf(server.his()->Get("/v1/records/" + id));
}

class WorkbenchQueueTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override { PYLO_SKIP_WITHOUT_BACKEND(GetParam()); }
    StoreMaker m_maker { GetParam() };
};

// Prescriptions with a finding at the threshold or above wait, most severe first and then the
// newest; the others are passed by the system, and reviews of one drug wait for nobody.
TEST_P(WorkbenchQueueTest, theQueueHoldsWhatReachesTheThresholdMostSevereAndNewestFirst)
{
    WorkbenchServer server(m_maker.newUrl());
    server.addAccount("王药师", "pharmacist");
    const std::string severeOld = server.review(severeReview("RX-1"));
    const std::string moderate = server.review(moderateReview("RX-2"));
    const std::string clean = server.review(kCleanReview);
    const std::string severeNew = server.review(severeReview("RX-3"));
    const auto single = server.his()->Post("/v1/reviews/single", R"({"drugcode1": 101})", "application/json");
    ASSERT_EQ(single->status, 200);

    Browser browser(server.port());
    ASSERT_EQ(browser.signIn("王药师")->status, 200);
    const auto queueAnswer = browser.get("/v1/workbench/queue");
    ASSERT_TRUE(queueAnswer);
    EXPECT_EQ(queueAnswer->get_header_value("Cache-Control"), "no-store"); // patient data: no cache keeps it
    const json queue = bodyOf(queueAnswer);
    EXPECT_EQ(queue["waiting"], 3);
    EXPECT_EQ(queuedIds(browser), (std::vector<std::string> { severeNew, severeOld, moderate }));
    const json& first = queue["items"][0];
    EXPECT_EQ(first["prescriptionId"], "RX-3");
    EXPECT_EQ(first["prescriber"], "李医生");
    EXPECT_EQ(first["department"], "心内科");
    EXPECT_EQ(first["patientId"], "P-7");
    EXPECT_EQ(first["status"], "pending");
    EXPECT_EQ(first["severity"], 3);
    EXPECT_EQ(first["grade"], "严重");
    EXPECT_EQ(first["lines"][1]["name"], "阿司匹林");
    EXPECT_EQ(first["findings"][0]["drugs"], "华法林 和 阿司匹林");
    EXPECT_EQ(first["findings"][0]["level"], 3);
    EXPECT_EQ(queue["items"][2]["grade"], "中等");
    EXPECT_EQ(bodyOf(browser.get("/v1/workbench/queue?limit=1"))["items"].size(), 1u);
    EXPECT_EQ(browser.get("/v1/workbench/queue?limit=0")->status, 400);

    EXPECT_EQ(outcome(server, clean)["status"], "system-passed");
    EXPECT_EQ(outcome(server, moderate)["status"], "pending");
    EXPECT_EQ(outcome(server, single->get_header_value("Pylo-Record-Id"))["status"], "not-for-review");
}

// A hospital that only wants 严重 findings looked at sets the threshold so.
TEST_P(WorkbenchQueueTest, aHigherThresholdPassesTheLesserFindings)
{
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.reviewThreshold = 3;
    WorkbenchServer server(m_maker.newUrl(), settings);
    server.addAccount("王药师", "pharmacist");
    const std::string moderate = server.review(moderateReview());
    const std::string severe = server.review(severeReview());
    Browser browser(server.port());
    ASSERT_EQ(browser.signIn("王药师")->status, 200);
    EXPECT_EQ(queuedIds(browser), std::vector<std::string> { severe });
    EXPECT_EQ(outcome(server, moderate)["status"], "system-passed");
}

// The first pharmacist to open a prescription holds it: the other is told who, can neither take
// it nor decide it until the hold is let go or runs out.
TEST_P(WorkbenchQueueTest, aHeldPrescriptionIsNotDecidedByAnother)
{
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.holdFor = std::chrono::seconds(6); // the refusals below fit in it on a busy machine
    WorkbenchServer server(m_maker.newUrl(), settings);
    server.addAccount("王药师", "pharmacist");
    server.addAccount("李药师", "pharmacist");
    const std::string id = server.review(severeReview());
    const std::string path = "/v1/workbench/records/" + id;
    Browser wang(server.port());
    Browser li(server.port());
    ASSERT_EQ(wang.signIn("王药师")->status, 200);
    ASSERT_EQ(li.signIn("李药师")->status, 200);

    const auto held = wang.post(path + "/hold");
    ASSERT_EQ(held->status, 200) << held->body;
    EXPECT_EQ(bodyOf(held)["heldBy"], "王药师");
    const auto refused = li.post(path + "/hold");
    ASSERT_EQ(refused->status, 409);
    EXPECT_EQ(bodyOf(refused)["error"], "王药师 正在审核此处方");
    EXPECT_EQ(bodyOf(refused)["heldBy"]["name"], "王药师");
    EXPECT_EQ(li.post(path + "/decision", R"({"verdict": "通过"})")->status, 409);
    EXPECT_EQ(bodyOf(li.get("/v1/workbench/queue"))["items"][0]["heldBy"]["name"], "王药师");
    EXPECT_EQ(bodyOf(li.get(path))["heldBy"]["name"], "王药师");
    EXPECT_EQ(wang.post(path + "/hold")->status, 200); // renewed by its holder

    EXPECT_EQ(wang.remove(path + "/hold")->status, 204);
    EXPECT_EQ(li.post(path + "/hold")->status, 200);
    const auto liHeld = std::chrono::steady_clock::now(); // the hold was taken before this
    std::this_thread::sleep_until(liHeld + std::chrono::milliseconds(6200)); // 李药师's hold runs out
    EXPECT_EQ(wang.post(path + "/hold")->status, 200);
    const auto decided = wang.post(path + "/decision", R"({"verdict": "通过"})");
    ASSERT_EQ(decided->status, 201) << decided->body;
    EXPECT_EQ(outcome(server, id)["decisions"][0]["pharmacist"], "王药师");
    const auto late = li.post(path + "/hold");
    EXPECT_EQ(late->status, 409);
    EXPECT_EQ(bodyOf(late)["status"], "passed");
}

// 退回 with a reason; the hospital system reads it, the prescriber appeals, the prescription waits
// again marked appealed and is double-signed; the whole course is in the record.
TEST_P(WorkbenchQueueTest, aReturnedPrescriptionIsAppealedAndDoubleSigned)
{
    WorkbenchServer server(m_maker.newUrl());
    server.addAccount("王药师", "pharmacist");
    server.addAccount("审计员", "auditor");
    const std::string id = server.review(severeReview());
    const std::string path = "/v1/workbench/records/" + id;
    Browser browser(server.port());
    ASSERT_EQ(browser.signIn("王药师")->status, 200);

    const json record = bodyOf(browser.get(path));
    EXPECT_EQ(record["findings"][0]["position"], 1);
    EXPECT_THAT(record["findings"][0]["detail"].get<std::string>(), HasSubstr("药物与药物相互作用报告"));
    EXPECT_THAT(record["findings"][0]["detail"].get<std::string>(), HasSubstr("\n处理：\n"));
    EXPECT_THAT(record["findings"][1]["detail"].get<std::string>(), HasSubstr("药物与食物相互作用报告"));

    const auto reasons = bodyOf(browser.get("/v1/workbench/return-reasons"));
    ASSERT_FALSE(reasons.empty());
    for (const std::string bad : { R"({"verdict": "退回"})", R"({"verdict": "退回", "reason": "不在列表中"})",
                                   R"({"verdict": "退回", "reason": "other"})", R"({"verdict": "拒绝"})",
                                   R"({"verdict": "通过", "pharmacist": "冒名"})", "[]" }) {
        EXPECT_EQ(browser.post(path + "/decision", bad)->status, 400) << bad;
    }
    EXPECT_EQ(browser.post(path + "/decision", R"({"verdict": "双签通过"})")->status, 409);
    EXPECT_EQ(server.his()->Post("/v1/records/" + id + "/appeal", R"({"reason": "坚持"})", "application/json")->status,
              409); // nothing to appeal before a return
    const auto returned = browser.post(
        path + "/decision", R"({"verdict": "退回", "reason": "interaction", "comment": "请改用其他抗血小板药"})");
    ASSERT_EQ(returned->status, 201) << returned->body;
    EXPECT_EQ(bodyOf(returned)["status"], "returned");
    EXPECT_TRUE(bodyOf(browser.get("/v1/workbench/queue"))["items"].empty());

    json seen = outcome(server, id);
    EXPECT_EQ(seen["status"], "returned");
    EXPECT_EQ(seen["decisions"][0]["verdict"], "退回");
    EXPECT_EQ(seen["decisions"][0]["reason"], "有不良相互作用");
    EXPECT_EQ(seen["decisions"][0]["comment"], "请改用其他抗血小板药");
    EXPECT_EQ(seen["decisions"][0]["pharmacist"], "王药师");
    EXPECT_FALSE(seen.contains("input")); // the review token reads the outcome only

    EXPECT_EQ(
        server.his()->Post("/v1/records/" + id + "/appeal", R"({"prescriber": "李医生"})", "application/json")->status,
        400);
    const auto appealed
        = server.his()->Post("/v1/records/" + id + "/appeal",
                             R"({"reason": "患者已长期合用且耐受", "prescriber": "李医生"})", "application/json");
    ASSERT_EQ(appealed->status, 201) << appealed->body;
    const json queue = bodyOf(browser.get("/v1/workbench/queue"));
    ASSERT_EQ(queue["items"].size(), 1u);
    EXPECT_EQ(queue["items"][0]["status"], "appealed");
    EXPECT_EQ(queue["items"][0]["appeal"]["reason"], "患者已长期合用且耐受");
    EXPECT_EQ(queue["items"][0]["appeal"]["prescriber"], "李医生");
    EXPECT_EQ(outcome(server, id)["status"], "appealed");

    EXPECT_EQ(browser.post(path + "/decision", R"({"verdict": "通过"})")->status, 409);
    const auto signedTwice = browser.post(path + "/decision", R"({"verdict": "双签通过", "comment": "已告知患者"})");
    ASSERT_EQ(signedTwice->status, 201) << signedTwice->body;
    EXPECT_EQ(browser.post(path + "/decision", R"({"verdict": "退回", "reason": "dose"})")->status, 409);
    seen = outcome(server, id);
    EXPECT_EQ(seen["status"], "passed");
    ASSERT_EQ(seen["decisions"].size(), 2u);
    EXPECT_EQ(seen["decisions"][1]["verdict"], "双签通过");
    EXPECT_EQ(seen["appeals"][0]["prescriber"], "李医生");

    std::vector<std::string> decisions;
    for (const auto& event : server.accounts().events(100)) {
        if (event.kind == "decision") {
            EXPECT_EQ(event.account, "王药师");
            EXPECT_EQ(event.recordId, id);
            decisions.insert(decisions.begin(), event.detail);
        }
    }
    EXPECT_EQ(decisions, (std::vector<std::string> { "退回", "双签通过" }));

    Browser auditor(server.port());
    ASSERT_EQ(auditor.signIn("审计员")->status, 200);
    const json stats = bodyOf(auditor.get("/v1/workbench/stats"));
    EXPECT_EQ(stats["reviews"], 1);
    EXPECT_EQ(stats["flagged"], 1);
    EXPECT_EQ(stats["decisions"]["returned"], 1);
    EXPECT_EQ(stats["decisions"]["doubleSigned"], 1);
    EXPECT_EQ(stats["topFlagged"][0]["label"], "华法林 和 阿司匹林");
    EXPECT_EQ(stats["topOverridden"][0]["passedByPharmacists"], 1);
    const auto csv = auditor.get("/v1/workbench/stats?format=csv&table=days");
    ASSERT_EQ(csv->status, 200);
    EXPECT_THAT(csv->get_header_value("Content-Type"), HasSubstr("text/csv"));
    EXPECT_THAT(csv->get_header_value("Content-Disposition"), HasSubstr("attachment"));
    EXPECT_THAT(csv->body, HasSubstr(",1,1,0,1,1,0,0\r\n")); // reviews, flagged, passed, returned, double-signed
}

// The records route decides by the workbench's rules: a pharmacist's hold keeps the others out,
// 双签通过 waits for the prescriber's appeal, 通过 does not pass an appealed prescription, and a
// decided one takes no further decision.
TEST_P(WorkbenchQueueTest, theRecordsRouteDecidesByTheWorkbenchsRules)
{
    WorkbenchServer server(m_maker.newUrl());
    server.addAccount("王药师", "pharmacist");
    const std::string id = server.review(severeReview());
    Browser wang(server.port());
    ASSERT_EQ(wang.signIn("王药师")->status, 200);
    ASSERT_EQ(wang.post("/v1/workbench/records/" + id + "/hold")->status, 200);

    const auto decide = [&](const std::string& verdict, const std::string& pharmacist) {
        const json body = { { "verdict", verdict }, { "pharmacist", pharmacist }, { "reason", "剂量过大" } };
        return server.audit()->Post("/v1/records/" + id + "/decision", body.dump(), "application/json");
    };
    const auto appeal = [&] {
        const auto made
            = server.his()->Post("/v1/records/" + id + "/appeal", R"({"reason": "坚持"})", "application/json");
        ASSERT_EQ(made->status, 201) << made->body;
    };
    const struct
    {
        const char* verdict;
        const char* pharmacist;
        int status;
        const char* says;
        const char* statusAfter;
        std::function<void()> then;
    } steps[] = {
        { "通过", "李药师", 409, "王药师 has it open", "pending", nullptr },
        { "双签通过", "王药师", 409, "appealed", "pending", nullptr },
        { "退回", "王药师", 201, "returned", "returned", nullptr },
        { "双签通过", "王药师", 409, "appealed", "returned", appeal },
        { "通过", "李药师", 409, "双签通过 or 退回", "appealed", nullptr },
        { "双签通过", "李药师", 201, "passed", "passed", nullptr },
        { "退回", "李药师", 409, "waiting", "passed", nullptr },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.verdict) + " by " + step.pharmacist);
        const auto answer = decide(step.verdict, step.pharmacist);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, step.status) << answer->body;
        EXPECT_THAT(answer->body, HasSubstr(step.says));
        EXPECT_EQ(outcome(server, id)["status"], step.statusAfter);
        if (step.then) {
            step.then();
        }
    }
    const json decisions = outcome(server, id)["decisions"];
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(decisions[0]["pharmacist"], "王药师");
    EXPECT_EQ(decisions[1]["verdict"], "双签通过");
    EXPECT_TRUE(bodyOf(wang.get("/v1/workbench/queue"))["items"].empty());
}

// A prescription of 200 lines, with names and ids longer than a row can show, and thousands of
// findings: its row in the queue stays small (the first lines, the findings counted by kind and
// grade, the most severe few), also for a record kept before rows had summaries; the opened
// prescription brings its findings a page at a time, each once, with its detail report.
TEST_P(WorkbenchQueueTest, aLongPrescriptionKeepsItsRowSmallAndPagesItsFindings)
{
    WorkbenchServer server(m_maker.newUrl());
    server.addAccount("王药师", "pharmacist");
    std::string longName;
    for (int i = 0; i < 12; ++i) {
        longName += "很长的药品名称"; // 252 bytes: the longest name a review takes is 256
    }
    json review = { { "prescription", json::array() },
                    { "patientId", std::string(500, 'P') },
                    { "prescriber", longName },
                    { "prescriptionId", "RX-LONG" } };
    for (int i = 0; i < 200; ++i) {
        review["prescription"].push_back({ { "drugcode1", 101 + i % 90 }, { "drugname", i < 3 ? longName : "" } });
    }
    const std::string id = server.review(review.dump());
    Browser browser(server.port());
    ASSERT_EQ(browser.signIn("王药师")->status, 200);

    const json row = bodyOf(browser.get("/v1/workbench/queue"))["items"][0];
    EXPECT_LT(row.dump().size(), 6000u) << row.dump();
    EXPECT_EQ(row["prescriptionId"], "RX-LONG");
    EXPECT_LE(row["patientId"].get<std::string>().size(), kSummaryNameBytes + 3);
    EXPECT_EQ(row["lineCount"], 200);
    ASSERT_EQ(row["lines"].size(), kSummaryLines);
    EXPECT_EQ(row["lines"][1]["code"], 102);
    EXPECT_TRUE(row["lines"][1]["name"].get<std::string>().ends_with("…"));
    ASSERT_EQ(row["findings"].size(), kSummaryFindings);
    EXPECT_EQ(row["findings"][0]["level"], row["severity"]);
    for (std::size_t i = 1; i < row["findings"].size(); ++i) {
        EXPECT_GE(row["findings"][i - 1]["level"], row["findings"][i]["level"]);
    }
    std::int64_t counted = 0;
    for (const auto& count : row["counts"]) {
        counted += count["count"].get<std::int64_t>();
    }
    const std::int64_t findings = row["findingCount"];
    EXPECT_EQ(counted, findings);
    EXPECT_GT(findings, 1000);

    // A record kept before rows had summaries shows the same row.
    server.store().connection().run("UPDATE review_records SET queue_summary = NULL WHERE id = $1", { id });
    EXPECT_EQ(bodyOf(browser.get("/v1/workbench/queue"))["items"][0], row);

    const std::string path = "/v1/workbench/records/" + id;
    const json first = bodyOf(browser.get(path));
    EXPECT_EQ(first["findings"].size(), 50u);
    EXPECT_EQ(first["nextOffset"], 50);
    EXPECT_EQ(first["input"]["prescription"].size(), 200u); // the opened record is whole
    const std::size_t all = first["findingCount"];
    std::int64_t notNotices = 0;
    std::size_t position = 0;
    json next = 0;
    bool deepDetail = false;
    while (!next.is_null()) {
        const json page = bodyOf(browser.get(path + "?limit=200&offset=" + next.dump()));
        ASSERT_TRUE(page["findings"].is_array()) << page.dump();
        for (const auto& finding : page["findings"]) {
            EXPECT_EQ(finding["position"], ++position);
            notNotices += finding["kind"] != "notice" ? 1 : 0;
            deepDetail = deepDetail || (position > 1000 && !finding["detail"].get<std::string>().empty());
        }
        next = page["nextOffset"];
    }
    EXPECT_EQ(position, all);
    EXPECT_EQ(notNotices, findings);
    EXPECT_TRUE(deepDetail) << "the findings of later pages have their detail reports";
    for (const char* query : { "?offset=x", "?offset=-1", "?limit=0", "?limit=201" }) {
        EXPECT_EQ(browser.get(path + query)->status, 400) << query;
    }
    const json beyond = bodyOf(browser.get(path + "?offset=" + std::to_string(all + 10)));
    EXPECT_TRUE(beyond["findings"].empty());
    EXPECT_TRUE(beyond["nextOffset"].is_null());
}

// Texts a caller gave (here a drug's name) never reach the auditors' CSV as a formula.
TEST_P(WorkbenchQueueTest, theStatisticsCsvNeutralisesFormulas)
{
    WorkbenchServer server(m_maker.newUrl());
    server.addAccount("审计员", "auditor");
    const json review = { { "prescription",
                            { { { "drugcode1", 101 }, { "drugname", "=HYPERLINK(\"http://evil.example\")" } },
                              { { "drugcode1", 102 }, { "drugname", "阿司匹林" } } } } };
    server.review(review.dump());
    Browser auditor(server.port());
    ASSERT_EQ(auditor.signIn("审计员")->status, 200);
    const auto csv = auditor.get("/v1/workbench/stats?format=csv&table=rules");
    ASSERT_EQ(csv->status, 200);
    EXPECT_THAT(csv->body, HasSubstr(",\"'=HYPERLINK(\"\"http://evil.example\"\") 和 阿司匹林\","));
    EXPECT_THAT(csv->body, Not(HasSubstr(",=HYPERLINK")));
}

// With a review timeout, a prescription nobody decided in time passes as 超时通过, recorded so;
// one a pharmacist has open does not.
TEST_P(WorkbenchQueueTest, aPrescriptionNobodyDecidedPassesAfterTheTimeout)
{
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.reviewTimeout = std::chrono::seconds(4);
    WorkbenchServer server(m_maker.newUrl(), settings);
    server.addAccount("王药师", "pharmacist");
    const std::string forgotten = server.review(severeReview("RX-1"));
    const std::string open = server.review(severeReview("RX-2"));
    const auto reviewed = std::chrono::steady_clock::now();
    Browser browser(server.port());
    ASSERT_EQ(browser.signIn("王药师")->status, 200);
    ASSERT_EQ(browser.post("/v1/workbench/records/" + open + "/hold")->status, 200);
    EXPECT_EQ(server.workbench().passOverdue(), 0);
    std::this_thread::sleep_until(reviewed + std::chrono::milliseconds(4100));
    EXPECT_EQ(server.workbench().passOverdue(), 1);
    EXPECT_EQ(server.workbench().passOverdue(), 0);

    const json seen = outcome(server, forgotten);
    EXPECT_EQ(seen["status"], "timeout-passed");
    ASSERT_EQ(seen["decisions"].size(), 1u);
    EXPECT_EQ(seen["decisions"][0]["verdict"], "超时通过");
    EXPECT_EQ(seen["decisions"][0]["pharmacist"], "系统");
    EXPECT_EQ(outcome(server, open)["status"], "pending");
    EXPECT_EQ(queuedIds(browser), std::vector<std::string> { open });
}

// A prescriber's appeal puts the prescription at the top of its grade, and its review timeout
// is counted from the appeal, not from the review.
TEST_P(WorkbenchQueueTest, anAppealWaitsAtTheTopOfItsGradeWithItsTimeoutCountedAfresh)
{
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.reviewTimeout = std::chrono::seconds(4);
    WorkbenchServer server(m_maker.newUrl(), settings);
    server.addAccount("王药师", "pharmacist");
    const std::string appealedOne = server.review(severeReview("RX-1"));
    const auto reviewed = std::chrono::steady_clock::now();
    const std::string severe = server.review(severeReview("RX-2"));
    const std::string moderate = server.review(moderateReview("RX-3"));
    Browser browser(server.port());
    ASSERT_EQ(browser.signIn("王药师")->status, 200);
    const std::string path = "/v1/workbench/records/" + appealedOne;
    ASSERT_EQ(browser.post(path + "/decision", R"({"verdict": "退回", "reason": "interaction"})")->status, 201);
    // The others are held, so that only the appealed one may pass.
    ASSERT_EQ(browser.post("/v1/workbench/records/" + severe + "/hold")->status, 200);
    ASSERT_EQ(browser.post("/v1/workbench/records/" + moderate + "/hold")->status, 200);

    std::this_thread::sleep_until(reviewed + std::chrono::milliseconds(4100)); // overdue, counted from the review
    const auto appealed = server.his()->Post("/v1/records/" + appealedOne + "/appeal",
                                             R"({"reason": "患者已长期合用且耐受"})", "application/json");
    ASSERT_TRUE(appealed);
    ASSERT_EQ(appealed->status, 201) << appealed->body;
    const auto appealedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(queuedIds(browser), (std::vector<std::string> { appealedOne, severe, moderate }));
    EXPECT_EQ(server.workbench().passOverdue(), 0);
    EXPECT_EQ(outcome(server, appealedOne)["status"], "appealed");

    std::this_thread::sleep_until(appealedAt + std::chrono::milliseconds(4100));
    EXPECT_EQ(server.workbench().passOverdue(), 1);
    const json seen = outcome(server, appealedOne);
    EXPECT_EQ(seen["status"], "timeout-passed");
    ASSERT_EQ(seen["decisions"].size(), 2u);
    EXPECT_EQ(seen["decisions"][1]["verdict"], "超时通过");
}

// The service's own sweep passes overdue prescriptions; two instances sweeping one store at once
// pass each of them once.
TEST_P(WorkbenchQueueTest, twoInstancesSweepingOneStorePassEachOverduePrescriptionOnce)
{
    WorkbenchSettings settings = WorkbenchServer::quickSettings();
    settings.reviewTimeout = std::chrono::seconds(1);
    settings.sweepEvery = std::chrono::seconds(1); // both started together: their sweeps meet
    const std::string url = m_maker.newUrl();
    WorkbenchServer first(url, settings);
    WorkbenchServer second(url, settings);
    constexpr int kReviews = 12;
    std::vector<std::string> ids;
    for (int i = 0; i < kReviews; ++i) {
        ids.push_back((i % 2 == 0 ? first : second).review(severeReview("RX-" + std::to_string(i))));
    }
    // Each sweep that passes some says how many.
    const auto passedBySweeps = [&] {
        int passed = 0;
        for (WorkbenchServer* server : { &first, &second }) {
            for (const auto& note : server->notes()) {
                if (note.find("nobody decided in time were passed") != std::string::npos) {
                    passed += std::stoi(note);
                }
            }
        }
        return passed;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (passedBySweeps() < kReviews && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(passedBySweeps(), kReviews);
    for (const auto& id : ids) {
        const json seen = outcome(first, id);
        EXPECT_EQ(seen["status"], "timeout-passed") << id;
        EXPECT_EQ(seen["decisions"].size(), 1u) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, WorkbenchQueueTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

// Two instances on one PostgreSQL store: a session opened on one holds on the other, and a hold
// taken on one keeps a pharmacist of the other from the prescription.
TEST(WorkbenchInstancesTest, twoInstancesShareSessionsAndHolds)
{
    if (!pylo::test::PostgresServer::installed()) {
        GTEST_SKIP() << "PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)";
    }
    StoreMaker maker(Backend::Postgres);
    const std::string url = maker.newUrl();
    WorkbenchServer first(url);
    WorkbenchServer second(url);
    first.addAccount("王药师", "pharmacist");
    first.addAccount("李药师", "pharmacist");
    const std::string id = second.review(severeReview());

    Browser wang(first.port());
    ASSERT_EQ(wang.signIn("王药师")->status, 200);
    Browser wangElsewhere(second.port());
    wangElsewhere.setCookie(wang.cookie());
    wangElsewhere.setCsrf(wang.csrf());
    ASSERT_EQ(wangElsewhere.post("/v1/workbench/records/" + id + "/hold")->status, 200);

    Browser li(first.port());
    ASSERT_EQ(li.signIn("李药师")->status, 200);
    const auto refused = li.post("/v1/workbench/records/" + id + "/decision", R"({"verdict": "通过"})");
    EXPECT_EQ(refused->status, 409);
    EXPECT_EQ(bodyOf(refused)["heldBy"]["name"], "王药师");
}

} // namespace
} // namespace pylo::serve::test
