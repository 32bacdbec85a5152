#pragma once

#include "AccountStore.h"
#include "RecordService.h"
#include "RecordWriter.h"
#include "ReviewServer.h"
#include "ReviewService.h"
#include "Secrets.h"
#include "ServeFixture.h"
#include "TempDirectory.h"
#include "WorkbenchService.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pylo::serve::test {

inline const std::string kReviewToken = "review-token-0123456789";
inline const std::string kAuditToken = "audit-token-9876543210";
inline const std::string kPassword = "correct horse 1";

// Reviews of the demo data: one with a 严重 drug-drug finding, one with 中等 drug-food findings only,
// one with no finding.
inline std::string severeReview(const std::string& prescriptionId = "RX-1")
{
    return R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"}, {"drugcode1": 102, "drugname": "阿司匹林"}],
        "patientId": "P-7", "prescriptionId": ")"
        + prescriptionId + R"(", "prescriber": "李医生", "department": "心内科"})";
}
inline std::string moderateReview(const std::string& prescriptionId = "RX-2")
{
    return R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"}], "prescriptionId": ")" + prescriptionId
        + R"("})";
}
inline const std::string kCleanReview = R"({"prescription": [{"drugcode1": 176}], "prescriptionId": "RX-0"})";

// A review service with the workbench, its records in the store `url` names, its HTTP server on a
// free loopback port. The review and audit tokens are set; the web root is a directory of the test's own.
class WorkbenchServer
{
public:
    explicit WorkbenchServer(const std::string& url, WorkbenchSettings workbench = quickSettings(),
                             RecordSettings records = {})
    {
        const auto open = [url] {
            return openRecordStore(url);
        };
        m_store = open();
        m_writer = std::make_unique<RecordWriter>(open, WriterSettings {});
        records.reviewThreshold = workbench.reviewThreshold;
        m_records = std::make_unique<RecordService>(*m_writer, open, std::move(records));
        ServiceSettings settings;
        settings.databasePath = kDemoDatabase;
        settings.errorLogPath = m_directory.file("PyloLog.txt");
        settings.codeSystem = "urn:pylo:drugcode1";
        settings.version = "test";
        settings.connections = 2;
        settings.records = m_records.get();
        m_service = std::make_unique<ReviewService>(settings);
        if (workbench.webRoot.empty()) {
            workbench.webRoot = m_directory.file("web");
            std::filesystem::create_directories(workbench.webRoot);
            std::ofstream(workbench.webRoot + "/index.html") << "<!doctype html><title>审方工作台</title>";
        }
        m_workbench = std::make_unique<WorkbenchService>(
            open, 2, workbench,
            [this](const StoredRecord& record, std::size_t first) { return m_service->findingDetails(record, first); },
            [this](const std::string& line) { keep(m_notes, line); });
        ServerSettings server;
        server.port = 0;
        server.reviewThreads = 2;
        server.token = kReviewToken;
        server.auditToken = kAuditToken;
        m_server = std::make_unique<ReviewServer>(
            *m_service, server, [this](const std::string& line) { keep(m_accessLog, line); }, m_records.get(),
            m_workbench.get());
        const auto bound = m_server->bind();
        if (!bound) {
            throw std::runtime_error("cannot bind a loopback port");
        }
        m_port = *bound;
        m_thread = std::thread([this] { m_server->serve(); });
    }

    ~WorkbenchServer()
    {
        m_server->stop();
        m_thread.join();
        m_writer->stop(std::chrono::seconds(30));
    }

    // Quick to test: no wait between failed sign-ins and no pace of sign-ins per address unless a
    // test asks for one; no sweep of its own.
    static WorkbenchSettings quickSettings()
    {
        WorkbenchSettings settings;
        settings.signIn.firstWait = std::chrono::seconds(0);
        settings.signIn.addressBurst = 1000;
        settings.sweepEvery = std::chrono::hours(1);
        return settings;
    }

    int port() const { return m_port; }
    WorkbenchService& workbench() { return *m_workbench; }
    AccountStore accounts() { return AccountStore(m_store->connection()); }
    RecordStore& store() { return *m_store; }

    void addAccount(const std::string& name, const std::string& role, const std::string& password = kPassword)
    {
        if (!accounts().add({ name, role, hashPassword(password), false, recordTime(), 0, {}, {} })) {
            throw std::runtime_error("the account " + name + " is there already");
        }
    }

    // A client of the hospital system, with the review token.
    std::unique_ptr<httplib::Client> his() const
    {
        auto made = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        made->set_bearer_token_auth(kReviewToken);
        made->set_read_timeout(std::chrono::seconds(60));
        return made;
    }

    // A client of the records routes, with the audit token.
    std::unique_ptr<httplib::Client> audit() const
    {
        auto made = his();
        made->set_bearer_token_auth(kAuditToken);
        return made;
    }

    // Sends a review as the hospital system does; returns its record id, once the record is written.
    std::string review(const std::string& body)
    {
        const auto answer = his()->Post("/v1/reviews/group", body, "application/json");
        if (!answer || answer->status != 200 || !answer->has_header("Pylo-Record-Id")) {
            throw std::runtime_error("the review was not answered with its record: "
                                     + (answer ? std::to_string(answer->status) + " " + answer->body.substr(0, 300)
                                               : std::string("no answer")));
        }
        const std::string id = answer->get_header_value("Pylo-Record-Id");
        m_writer->waitWritten(id, std::chrono::seconds(30));
        return id;
    }

    std::vector<std::string> accessLog() { return copy(m_accessLog); }
    std::vector<std::string> notes() { return copy(m_notes); }

private:
    void keep(std::vector<std::string>& lines, const std::string& line)
    {
        const std::lock_guard lock(m_mutex);
        lines.push_back(line);
    }
    std::vector<std::string> copy(const std::vector<std::string>& lines)
    {
        const std::lock_guard lock(m_mutex);
        return lines;
    }

    pylo::test::TempDirectory m_directory;
    std::mutex m_mutex;
    std::vector<std::string> m_accessLog;
    std::vector<std::string> m_notes;
    std::unique_ptr<RecordStore> m_store;
    std::unique_ptr<RecordWriter> m_writer;
    std::unique_ptr<RecordService> m_records;
    std::unique_ptr<ReviewService> m_service;
    std::unique_ptr<WorkbenchService> m_workbench;
    std::unique_ptr<ReviewServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// A browser at the workbench: its session cookie and CSRF token once signed in, and the
// service's own origin on every request that changes something. `from` is the loopback address
// it connects from (127.0.0.2 is another client than 127.0.0.1).
class Browser
{
public:
    explicit Browser(int port, const std::string& from = {})
        : m_client("127.0.0.1", port)
        , m_origin("http://127.0.0.1:" + std::to_string(port))
    {
        m_client.set_read_timeout(std::chrono::seconds(60));
        if (!from.empty()) {
            m_client.set_interface(from);
        }
    }

    httplib::Result signIn(const std::string& name, const std::string& password = kPassword)
    {
        const nlohmann::json body = { { "name", name }, { "password", password } };
        auto answer = m_client.Post("/v1/workbench/session", headers(false), body.dump(), "application/json");
        if (answer && answer->status == 200) {
            const std::string cookie = answer->get_header_value("Set-Cookie");
            m_cookie = cookie.substr(0, cookie.find(';'));
            m_csrf = nlohmann::json::parse(answer->body)["csrf"];
        }
        return answer;
    }

    httplib::Result get(const std::string& path) { return m_client.Get(path, headers(false)); }
    httplib::Result post(const std::string& path, const std::string& body = "")
    {
        return m_client.Post(path, headers(true), body, body.empty() ? "" : "application/json");
    }
    httplib::Result remove(const std::string& path) { return m_client.Delete(path, headers(true)); }

    // What the next requests carry instead of what a signed-in page would.
    void setCsrf(const std::string& csrf) { m_csrf = csrf; }
    void setOrigin(const std::string& origin) { m_origin = origin; }
    void setCookie(const std::string& cookie) { m_cookie = cookie; }
    // As a proxy in front of the service adds it.
    void setForwardedFor(const std::string& address) { m_forwardedFor = address; }
    const std::string& cookie() const { return m_cookie; }
    const std::string& csrf() const { return m_csrf; }

private:
    httplib::Headers headers(bool changes) const
    {
        httplib::Headers made;
        if (!m_cookie.empty()) {
            made.emplace("Cookie", m_cookie);
        }
        if (!m_origin.empty()) {
            made.emplace("Origin", m_origin);
        }
        if (changes && !m_csrf.empty()) {
            made.emplace("X-Pylo-CSRF", m_csrf);
        }
        if (!m_forwardedFor.empty()) {
            made.emplace("X-Forwarded-For", m_forwardedFor);
        }
        return made;
    }

    httplib::Client m_client;
    std::string m_origin;
    std::string m_cookie;
    std::string m_csrf;
    std::string m_forwardedFor;
};

inline nlohmann::json bodyOf(const httplib::Result& result)
{
    return result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
}

} // namespace pylo::serve::test
