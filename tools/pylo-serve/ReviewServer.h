#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <unordered_map>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace pylo::serve {

class ReviewService;

// The largest request body accepted.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct ServerSettings
{
    std::string host = "127.0.0.1";
    int port = 8765; // 0: any free port
    unsigned reviewThreads = 1; // reviews that run at once
    unsigned connectionThreads = 64; // connections served at once, mostly waiting on their clients
    std::optional<std::string> token; // when set, every route but health needs it
    std::chrono::seconds readTimeout { 10 };
    std::chrono::seconds writeTimeout { 10 };
    // Called with each request whose headers were read, before its body is; for tests.
    std::function<void()> requestStarted;
};

// The HTTP front of a review service: routes, the token, limits, timeouts and
// the access log (one JSON line per request, never a body).
class ReviewServer
{
public:
    // `logLine` writes one line of the access log; it may be called from any thread.
    ReviewServer(ReviewService& service, ServerSettings settings, std::function<void(const std::string&)> logLine);
    ~ReviewServer();
    ReviewServer(const ReviewServer&) = delete;
    ReviewServer& operator=(const ReviewServer&) = delete;

    // Binds the listening socket and returns its port; nullopt when it cannot be bound.
    std::optional<int> bind();
    // Serves until stop(); returns once the requests in flight are answered.
    void serve();
    // Stops accepting; may be called from any thread.
    void stop();

private:
    struct Route;
    bool routeFirst(const httplib::Request& request, httplib::Response& response);
    void answer(const httplib::Request& request, httplib::Response& response);
    void logAccess(const httplib::Request& request, const httplib::Response& response);

    ReviewService& m_service;
    ServerSettings m_settings;
    std::function<void(const std::string&)> m_logLine;
    std::unique_ptr<httplib::Server> m_server;
    int m_listenSocket = -1;
    std::counting_semaphore<> m_reviewSlots;
    std::mutex m_startsMutex;
    std::unordered_map<const httplib::Request*, std::chrono::steady_clock::time_point> m_starts;
};

// Whether two texts are equal, in a time that does not depend on where they differ.
bool sameSecret(const std::string& given, const std::string& expected);

} // namespace pylo::serve
