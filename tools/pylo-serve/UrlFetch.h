#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pylo::serve {

// An http:// or https:// URL split into what a client connects to and what it asks for.
struct UrlParts
{
    bool secure = false; // https
    std::string host; // without the brackets of an IPv6 address
    std::string port; // "443" when the URL names none
    std::string target; // the path and query, "/" at least
};

// The parts of an absolute http(s) URL without credentials or fragment; nullopt for anything else.
std::optional<UrlParts> splitUrl(const std::string& url);

// Whether `host` is an IP address written out (not a name to be resolved).
bool isAddressLiteral(const std::string& host);

// Why a fetch brought no answer. Each says what happened here, never what the other end told.
enum class FetchFailure
{
    None,
    BadUrl,
    InternalAddress, // the host is a loopback or link-local address, and such are not allowed
    Unreachable, // no connection, or no TLS session, could be made
    UntrustedCertificate,
    TimedOut,
    TooLarge,
    NotHttp // the answer is not an HTTP answer
};

struct FetchRequest
{
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::steady_clock::time_point deadline; // for all of it: connection, request and the whole answer
    std::size_t maxBodyBytes = 1024 * 1024;
    std::string caFile; // the certificates that vouch for an https server; empty: the system's
    // False: a host that resolves to a loopback or link-local address is not connected to.
    bool allowInternalAddresses = true;
};

struct FetchAnswer
{
    FetchFailure failure = FetchFailure::None;
    int status = 0;
    std::string body; // read only while it stays within maxBodyBytes
};

// One GET, on an event loop of its own that runs on the calling thread: a steady timer
// closes the socket at the deadline, so no thread waits beside it and nothing is left
// running when it returns. Redirects are not followed. Its writes never raise SIGPIPE.
FetchAnswer fetchUrl(const FetchRequest& request);

} // namespace pylo::serve
