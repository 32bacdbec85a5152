#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

namespace pylo::serve {

// One request as the routes see it: the path and query decoded, the header
// names in lower case, in the order they came.
struct HttpRequest
{
    std::string method; // HEAD is answered as GET without the body
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string caller; // the signed token's issuer, as "jwt:ISSUER", once it was accepted
    std::string client; // the address of the peer that sent it

    // The values of a header (lower-case name), in the order they came.
    std::vector<std::string> headerValues(const std::string& name) const;
    std::string header(const std::string& name) const; // the first value, or ""
    std::optional<std::string> queryValue(const std::string& name) const;
};

struct HttpResponse
{
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::string> loggedRecords; // the records the answer shows, for the access log; never sent
    std::string loggedCaller; // who was answered, when the request's credential does not say; never sent
};

// What the transport holds to, whatever the clients do.
struct HttpLimits
{
    std::size_t maxBodyBytes = 1024 * 1024; // chunked or not; compressed bodies are refused
    std::size_t maxHeaderBytes = 16 * 1024; // the request line and every header
    std::size_t maxHeaderCount = 100;
    std::size_t maxConnections = 2000; // open at once; the oldest idle one goes first
    std::chrono::milliseconds requestDeadline { 10000 }; // the whole head and body of a request
    std::chrono::milliseconds writeDeadline { 10000 }; // the whole answer
    std::chrono::milliseconds idleTimeout { 75000 }; // a keep-alive connection waiting for its next request
    std::chrono::milliseconds gracePeriod { 10000 }; // from stop() until every connection is closed
    unsigned ioThreads = 1;
    unsigned workThreads = 1; // for the requests marked slow
};

// What a check of a request's head that may wait decides: a refusal, or who the request comes from.
struct Admission
{
    std::optional<HttpResponse> refusal; // set: the request is answered so, its body never read
    std::string caller;
};

// What the routes decide from a request's head, before its body is read.
struct HeadDecision
{
    std::optional<HttpResponse> answer; // set: the request is answered so, its body never read
    bool slow = false; // answered on a work thread, so that slow answers never hold the others up
    std::string caller; // given to the request: who a signed token it presented names
    // Set: a check that may wait (on the network, on a shared store). It runs on a work
    // thread, never on the thread that serves the connections, before the body is read.
    std::function<Admission()> admit;
    // Set: a slow answer is made by the job this queues on threads of the caller's own instead of
    // the work threads; false when it cannot be queued, which answers 503.
    std::function<bool(std::function<void()> job)> runOn;
};

struct HttpHandlers
{
    std::function<HeadDecision(const HttpRequest& head)> inspectHead;
    std::function<HttpResponse(const HttpRequest& request)> answer;
    // The answer to a request the transport refuses itself (400, 408, 413, 431, 503, ...).
    std::function<HttpResponse(int status, const std::string& reason)> refusal;
    // After each answer is sent or its sending failed (`delivered` false); the response comes
    // without its body, whose size is `bytes`. `method` and `path` are empty for bytes that were no request.
    std::function<void(const HttpRequest& request, const HttpResponse& response, std::size_t bytes, bool delivered,
                       std::chrono::microseconds taken)>
        answered;
    // A TLS handshake that failed: the peer's address ("1.2.3.4:5678") and why.
    std::function<void(const std::string& peer, const std::string& reason)> handshakeFailed;
};

// The HTTP/1.1 server: event-driven (Boost.Beast on Asio), so a connection
// that waits for its client costs a socket and a few kilobytes, never a thread.
// This is the one place that knows the server library.
class HttpServer
{
public:
    HttpServer(HttpLimits limits, HttpHandlers handlers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves HTTPS with the context from then on; called before serve().
    void useTls(std::shared_ptr<boost::asio::ssl::context> context);
    // Binds and listens; returns the port, or nullopt with the reason in `problem`.
    std::optional<int> bind(const std::string& host, int port, std::string& problem);
    // Serves until stop() and the grace period after it; returns when every connection is closed.
    void serve();
    // Stops accepting, closes idle connections and lets the requests in flight
    // finish within the grace period; may be called from any thread.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace pylo::serve
