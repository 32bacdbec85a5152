#pragma once

#include "FileContent.h"
#include "ReviewServer.h"
#include "ReviewService.h"
#include "TempDirectory.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pylo::serve::test {

inline const std::string kDemoDatabase = std::string(PYLO_DEMO_DATA_DIR) + "/pylo.sqlite";

// A review service and its HTTP server running in this process on a free
// loopback port, with its error log and access log kept by the test.
class RunningServer
{
public:
    explicit RunningServer(const std::string& databasePath, ServerSettings server = {}, std::string codeSystem = {},
                           RequestLimits limits = {}, FhirFetchSettings fhir = {})
    {
        ServiceSettings settings;
        settings.databasePath = databasePath;
        settings.errorLogPath = m_directory.file("PyloLog.txt");
        settings.codeSystem = codeSystem.empty() ? kDefaultCodeSystemForTests : codeSystem;
        settings.version = "test";
        settings.limits = limits;
        settings.fhir = fhir;
        server.port = 0;
        server.reviewThreads = std::max(server.reviewThreads, 2u);
        settings.connections = server.reviewThreads;
        m_service = std::make_unique<ReviewService>(settings);
        m_server = std::make_unique<ReviewServer>(*m_service, server, [this](const std::string& line) {
            const std::lock_guard lock(m_logMutex);
            m_accessLog.push_back(line);
        });
        const auto bound = m_server->bind();
        if (!bound) {
            throw std::runtime_error("cannot bind a loopback port");
        }
        m_port = *bound;
        m_thread = std::thread([this] { m_server->serve(); });
    }

    ~RunningServer()
    {
        m_server->stop();
        m_thread.join();
    }

    int port() const { return m_port; }
    ReviewService& service() { return *m_service; }

    // A client with generous timeouts: the machine may be busy.
    std::unique_ptr<httplib::Client> client() const
    {
        auto made = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        made->set_connection_timeout(std::chrono::seconds(30));
        made->set_read_timeout(std::chrono::seconds(60));
        made->set_write_timeout(std::chrono::seconds(60));
        return made;
    }

    std::vector<std::string> accessLog()
    {
        const std::lock_guard lock(m_logMutex);
        return m_accessLog;
    }

    std::string errorLog() const { return pylo::test::readAll(m_directory.file("PyloLog.txt")); }

    static constexpr const char* kDefaultCodeSystemForTests = "urn:pylo:drugcode1";

private:
    pylo::test::TempDirectory m_directory;
    std::unique_ptr<ReviewService> m_service;
    std::unique_ptr<ReviewServer> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_logMutex;
    std::vector<std::string> m_accessLog;
};

inline httplib::Result postJson(httplib::Client& client, const std::string& path, const std::string& body)
{
    return client.Post(path.c_str(), body, "application/json");
}

} // namespace pylo::serve::test
