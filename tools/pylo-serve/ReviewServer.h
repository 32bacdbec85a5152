#pragma once

#include "HttpServer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pylo::serve {

class JwtVerifier;
class ReviewService;
class RecordService;
class WorkbenchService;

// The largest request body accepted.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct ServerSettings
{
    std::string host = "127.0.0.1";
    int port = 8765; // 0: any free port
    unsigned reviewThreads = 1; // reviews that run at once
    unsigned maxConnections = 2000; // open at once; the oldest idle one is closed to make room
    std::optional<std::string> token; // when set, every route but health and CDS discovery needs it
    // Opens the routes of the records (read, decide, count); the review token never does.
    std::optional<std::string> auditToken;
    bool discoveryNeedsToken = false; // the CDS discovery list needs the token too
    // When set, a CDS call may instead present a token signed by a trusted client, meant for
    // publicUrl (the service's external base, without a trailing '/') followed by the path called.
    std::shared_ptr<const JwtVerifier> jwtVerifier;
    std::string publicUrl;
    std::shared_ptr<boost::asio::ssl::context> tls; // set: HTTPS with its certificate
    std::chrono::milliseconds requestDeadline { 10000 }; // to send a whole request, head and body
    std::chrono::milliseconds writeDeadline { 10000 }; // to read a whole answer
    std::chrono::milliseconds idleTimeout { 75000 }; // keep-alive between requests
    std::chrono::milliseconds gracePeriod { 10000 }; // after stop(), for the requests in flight
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxHeaderCount = 100;
    // Called with each request whose headers were read, before its body is; for tests.
    std::function<void()> requestStarted;
};

// The HTTP front of a review service: routes, the token and the access log
// (one JSON line per request, never a body), over the transport of HttpServer.
class ReviewServer
{
public:
    // `logLine` writes one line of the access log; it may be called from any thread.
    // `records` serves the routes of the records; without it they answer 404. `workbench` serves
    // /workbench/ and /v1/workbench/; without it they answer 404.
    ReviewServer(ReviewService& service, ServerSettings settings, std::function<void(const std::string&)> logLine,
                 RecordService* records = nullptr, WorkbenchService* workbench = nullptr);
    ~ReviewServer();
    ReviewServer(const ReviewServer&) = delete;
    ReviewServer& operator=(const ReviewServer&) = delete;

    // Binds the listening socket and returns its port; nullopt when it cannot be bound.
    std::optional<int> bind();
    // As bind(), with the reason it cannot in `problem`.
    std::optional<int> bind(std::string& problem);
    // Serves until stop(); returns once the requests in flight are answered
    // or the grace period has run out.
    void serve();
    // Stops accepting; may be called from any thread.
    void stop();

    // Which routes each credential opens, one line per credential, for the operator at start.
    std::vector<std::string> accessSummary() const;

private:
    HeadDecision inspectHead(const HttpRequest& head);
    // A signed token of a CDS client; may wait for its issuer's key set and the record of used tokens.
    Admission admissionOfSignedToken(const std::string& token, const std::string& method, const std::string& path);
    static HttpResponse refusalOfToken(const std::string& reason, int status);
    HttpResponse answer(const HttpRequest& request);
    void logAccess(const HttpRequest& request, const HttpResponse& response, std::size_t bytes, bool delivered,
                   std::chrono::microseconds taken);

    // The credential a request came with, as records and the access log name it.
    std::string callerOf(const HttpRequest& request) const;

    ReviewService& m_service;
    RecordService* m_records;
    WorkbenchService* m_workbench;
    ServerSettings m_settings;
    std::function<void(const std::string&)> m_logLine;
    std::unique_ptr<HttpServer> m_server;
};

// Whether two texts are equal, in a time that does not depend on where they differ.
bool sameSecret(const std::string& given, const std::string& expected);

} // namespace pylo::serve
