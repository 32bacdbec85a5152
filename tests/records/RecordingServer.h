/*
 * Runs the record writer, the review service and its HTTP server inside the test process, so a
 * test can send requests and then look at what was stored, logged or noted. The constructor builds
 * from the store outwards, handing each object to the next, then binds and serves on a thread of
 * its own. Lines from the writer and the server pass through keep() into two lists that share one
 * mutex. The destructor takes the parts down from the server inwards.
 */
#pragma once

#include "RecordService.h"
#include "RecordWriter.h"
#include "ReviewServer.h"
#include "ReviewService.h"
#include "ServeFixture.h"
#include "TempDirectory.h"

#include <functional>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pylo::serve::test {

inline const std::string kReviewToken = "review-token-0123456789";
inline const std::string kAuditToken = "audit-token-9876543210";

// A review service that records its reviews in the store `url` names, with
// its HTTP server on a free loopback port and its access log and notes kept
// by the test. Both tokens are set; `configure` may change the server's settings further.
class RecordingServer
{
public:
    explicit RecordingServer(const std::string& url, RecordSettings records = {}, WriterSettings writer = {},
                             const std::function<void(ServerSettings&)>& configure = {})
    {
        // Replaces any warn callback the caller put in the settings.
        writer.warn = [this](const std::string& line) {
            keep(m_notes, line);
        };
        // Copies the url, since the reference may be dead when a store is opened later.
        const auto open = [url] {
            return openRecordStore(url);
        };
        m_writer = std::make_unique<RecordWriter>(open, writer);
        m_records = std::make_unique<RecordService>(*m_writer, open, std::move(records));
        ServiceSettings settings;
        settings.databasePath = kDemoDatabase;
        settings.errorLogPath = m_directory.file("PyloLog.txt");
        settings.codeSystem = "urn:pylo:drugcode1";
        settings.version = "test";
        settings.connections = 2;
        settings.records = m_records.get();
        m_service = std::make_unique<ReviewService>(settings);
        ServerSettings server;
        server.port = 0;
        server.reviewThreads = 2;
        server.token = kReviewToken;
        server.auditToken = kAuditToken;
        // Runs after the defaults, so it can override the port and tokens, and before the server
        // is given them.
        if (configure) {
            configure(server);
        }
        m_server = std::make_unique<ReviewServer>(
            *m_service, server, [this](const std::string& line) { keep(m_accessLog, line); }, m_records.get());
        // Binding before the thread starts means m_port is set for client() and a failure throws
        // with no thread to join.
        const auto bound = m_server->bind();
        if (!bound) {
            throw std::runtime_error("cannot bind a loopback port");
        }
        m_port = *bound;
        m_thread = std::thread([this] { m_server->serve(); });
    }

    ~RecordingServer()
    {
        // Ends serve(), without which the join would hang; after it no request can queue another
        // record.
        m_server->stop();
        m_thread.join();
        // An unavailable store gets no waiting time, so a test that ends with it down is not held
        // up for 30 seconds; records still queued are then lost.
        m_writer->stop(m_writer->counts().storeAvailable ? std::chrono::seconds(30) : std::chrono::seconds(0));
    }

    RecordWriter& writer() { return *m_writer; }

    // A client that sends the given bearer token.
    std::unique_ptr<httplib::Client> client(const std::string& token = kReviewToken) const
    {
        auto made = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        made->set_connection_timeout(std::chrono::seconds(30));
        made->set_read_timeout(std::chrono::seconds(60));
        made->set_write_timeout(std::chrono::seconds(60));
        // An empty token gives a client that sends no bearer token at all.
        if (!token.empty()) {
            made->set_bearer_token_auth(token);
        }
        return made;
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
        // The returned copy is made before the lock is released.
        const std::lock_guard lock(m_mutex);
        return lines;
    }

    // Members are destroyed in reverse order, so the lists and mutex outlive the objects whose
    // callbacks use them.
    pylo::test::TempDirectory m_directory;
    std::mutex m_mutex;
    std::vector<std::string> m_accessLog;
    std::vector<std::string> m_notes;
    std::unique_ptr<RecordWriter> m_writer;
    std::unique_ptr<RecordService> m_records;
    std::unique_ptr<ReviewService> m_service;
    std::unique_ptr<ReviewServer> m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace pylo::serve::test
