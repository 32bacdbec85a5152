#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pylo::serve::test {

// A FHIR server of the test on a free loopback port, HTTP or HTTPS: it
// answers a search with the Bundle set for the resource type (every other
// type: an empty Bundle) and keeps each request it was sent.
class TestFhirServer
{
public:
    struct Request
    {
        std::string path; // with the query, decoded
        std::string authorization;
        std::string target; // as sent: the query percent-encoded
    };

    // HTTPS with the certificate and key given, else HTTP.
    explicit TestFhirServer(const std::string& certificateFile = {}, const std::string& keyFile = {})
    {
        if (certificateFile.empty()) {
            m_server = std::make_unique<httplib::Server>();
        } else {
            m_server = std::make_unique<httplib::SSLServer>(certificateFile.c_str(), keyFile.c_str());
        }
        m_server->Get(R"(/fhir/([A-Za-z]+))", [this](const httplib::Request& request, httplib::Response& response) {
            std::string path = request.path;
            for (auto parameter = request.params.begin(); parameter != request.params.end(); ++parameter) {
                path += (parameter == request.params.begin() ? "?" : "&") + parameter->first + "=" + parameter->second;
            }
            std::unique_lock lock(m_mutex);
            m_requests.push_back({ path, request.get_header_value("Authorization"), request.target });
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_holding; });
            const std::string type = request.matches[1];
            if (const auto moved = m_redirects.find(type); moved != m_redirects.end()) {
                response.set_redirect(moved->second);
                return;
            }
            const auto page = request.params.find("page");
            const std::string key = type + (page == request.params.end() ? "" : "#" + page->second);
            const auto answer = m_answers.find(key);
            if (answer == m_answers.end()) {
                response.set_content(R"({"resourceType":"Bundle","type":"searchset","entry":[]})",
                                     "application/fhir+json");
                return;
            }
            response.status = answer->second.first;
            const auto drip = m_drips.find(key);
            if (drip == m_drips.end()) {
                response.set_content(answer->second.second.dump(), "application/fhir+json");
                return;
            }
            // The body in pieces, each after a pause.
            response.set_chunked_content_provider(
                "application/fhir+json",
                [body = answer->second.second.dump(), drip = drip->second](std::size_t offset,
                                                                           httplib::DataSink& sink) {
                    const std::size_t piece = body.size() / static_cast<std::size_t>(drip.second) + 1;
                    std::this_thread::sleep_for(drip.first);
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    sink.write(body.data() + offset, std::min(piece, body.size() - offset));
                    return true;
                });
        });
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        for (int wait = 0; wait < 5000 && !m_server->is_running(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~TestFhirServer()
    {
        release();
        m_server->stop();
        m_thread.join();
    }

    // The answer to searches of `type` (with "#N": of its page N), and its status.
    void answer(const std::string& type, const nlohmann::json& body, int status = 200)
    {
        const std::lock_guard lock(m_mutex);
        m_answers[type] = { status, body };
    }

    // Searches of `type` are sent on to `url` (302).
    void redirect(const std::string& type, const std::string& url)
    {
        const std::lock_guard lock(m_mutex);
        m_redirects[type] = url;
    }

    // The answer to searches of `type` sent in `pieces` pieces, each after `pause`.
    void drip(const std::string& type, std::chrono::milliseconds pause, int pieces)
    {
        const std::lock_guard lock(m_mutex);
        m_drips[type] = { pause, pieces };
    }

    // Requests wait for their answer until release().
    void hold()
    {
        const std::lock_guard lock(m_mutex);
        m_holding = true;
    }

    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_holding = false;
        m_changed.notify_all();
    }

    // Whether `count` requests came within two minutes.
    bool waitForRequests(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), [&] { return m_requests.size() >= count; });
    }

    std::string base(const std::string& scheme) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(m_port) + "/fhir";
    }

    int port() const { return m_port; }

    std::vector<Request> requests()
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    std::map<std::string, std::pair<int, nlohmann::json>> m_answers;
    std::map<std::string, std::pair<std::chrono::milliseconds, int>> m_drips;
    std::map<std::string, std::string> m_redirects;
    std::vector<Request> m_requests;
};

} // namespace pylo::serve::test
