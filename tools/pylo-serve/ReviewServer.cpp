#include "ReviewServer.h"

#include "LoadedReference.h"
#include "ReviewService.h"
#include "data/AsciiCase.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <httplib.h>
#include <sys/socket.h>

namespace pylo::serve {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kJson = "application/json; charset=utf-8";

enum class RouteId
{
    Health,
    Info,
    Drugs,
    Group,
    Single,
    CdsDiscovery,
    CdsService,
    Reload
};

struct RouteEntry
{
    RouteId id;
    const char* method;
    const char* path; // a trailing '*' stands for one path segment
};

constexpr std::array kRoutes {
    RouteEntry { RouteId::Health, "GET", "/v1/health" },
    RouteEntry { RouteId::Info, "GET", "/v1/info" },
    RouteEntry { RouteId::Drugs, "GET", "/v1/drugs" },
    RouteEntry { RouteId::Group, "POST", "/v1/reviews/group" },
    RouteEntry { RouteId::Single, "POST", "/v1/reviews/single" },
    RouteEntry { RouteId::CdsDiscovery, "GET", "/cds-services" },
    RouteEntry { RouteId::CdsService, "POST", "/cds-services/*" },
    RouteEntry { RouteId::Reload, "POST", "/v1/admin/reload" },
};

bool pathMatches(std::string_view pattern, std::string_view path)
{
    if (!pattern.ends_with('*')) {
        return pattern == path;
    }
    pattern.remove_suffix(1);
    if (!path.starts_with(pattern)) {
        return false;
    }
    const std::string_view segment = path.substr(pattern.size());
    return !segment.empty() && segment.find('/') == std::string_view::npos;
}

void setAnswer(httplib::Response& response, const Answer& answer)
{
    response.status = answer.status;
    response.set_content(answer.body, kJson);
}

bool isJsonContentType(const std::string& contentType)
{
    std::string mediaType = contentType.substr(0, contentType.find(';'));
    mediaType.erase(std::remove(mediaType.begin(), mediaType.end(), ' '), mediaType.end());
    return data::equalsIgnoringLetterCase(mediaType, "application/json");
}

std::string bearerToken(const httplib::Request& request)
{
    const std::string header = request.get_header_value("Authorization");
    constexpr std::string_view kScheme = "Bearer ";
    return header.size() > kScheme.size() && data::startsWithIgnoringLetterCase(header, kScheme)
        ? header.substr(kScheme.size())
        : std::string();
}

std::string reasonOf(int status)
{
    switch (status) {
    case 400:
        return "the request is not a well-formed HTTP request";
    case 401:
        return "a valid bearer token is needed";
    case 404:
        return "not found";
    case 405:
        return "method not allowed";
    case 408:
        return "the request took too long to arrive";
    case 413:
        return "the request body is larger than 1 MiB";
    case 414:
        return "the request line is too long";
    case 415:
        return "the body must be application/json";
    default:
        return "the request could not be served (HTTP " + std::to_string(status) + ")";
    }
}

} // namespace

bool sameSecret(const std::string& given, const std::string& expected)
{
    // Every byte of the longer text is looked at whatever the others hold.
    const std::size_t length = std::max(given.size(), expected.size());
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return difference == 0;
}

ReviewServer::ReviewServer(ReviewService& service, ServerSettings settings,
                           std::function<void(const std::string&)> logLine)
    : m_service(service)
    , m_settings(std::move(settings))
    , m_logLine(std::move(logLine))
    , m_server(std::make_unique<httplib::Server>())
    , m_reviewSlots(std::max(1u, m_settings.reviewThreads))
{
    const unsigned connections = std::max(m_settings.connectionThreads, m_settings.reviewThreads);
    m_server->new_task_queue = [connections] {
        return new httplib::ThreadPool(connections);
    };
    m_server->set_payload_max_length(kMaxBodyBytes);
    m_server->set_read_timeout(m_settings.readTimeout);
    m_server->set_write_timeout(m_settings.writeTimeout);
    m_server->set_keep_alive_max_count(100000);
    m_server->set_tcp_nodelay(true);
    m_server->set_socket_options([this](socket_t socket) {
        httplib::default_socket_options(socket);
        m_listenSocket = socket;
    });
    m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        return routeFirst(request, response) ? httplib::Server::HandlerResponse::Handled
                                             : httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        answer(request, response);
    };
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            setAnswer(response, errorAnswer(response.status, reasonOf(response.status)));
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_server->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        setAnswer(response, errorAnswer(500, "internal error: " + what));
    });
    m_server->set_logger(
        [this](const httplib::Request& request, const httplib::Response& response) { logAccess(request, response); });
}

ReviewServer::~ReviewServer() = default;

std::optional<int> ReviewServer::bind()
{
    std::optional<int> port;
    if (m_settings.port == 0) {
        const int any = m_server->bind_to_any_port(m_settings.host);
        port = any > 0 ? std::optional(any) : std::nullopt;
    } else if (m_server->bind_to_port(m_settings.host, m_settings.port)) {
        port = m_settings.port;
    }
    // The library listens with a queue of five; many clients connecting at
    // once would see their connections dropped. Listening again enlarges it.
    if (port && m_listenSocket >= 0) {
        ::listen(m_listenSocket, SOMAXCONN);
    }
    return port;
}

void ReviewServer::serve()
{
    m_server->listen_after_bind();
}

void ReviewServer::stop()
{
    m_server->stop();
}

// Everything that needs no body is decided before the body is read.
bool ReviewServer::routeFirst(const httplib::Request& request, httplib::Response& response)
{
    {
        const std::lock_guard lock(m_startsMutex);
        m_starts[&request] = Clock::now();
    }
    if (m_settings.requestStarted) {
        m_settings.requestStarted();
    }
    const auto route = std::find_if(kRoutes.begin(), kRoutes.end(), [&](const RouteEntry& entry) {
        return entry.method == request.method && pathMatches(entry.path, request.path);
    });
    if (route == kRoutes.end()) {
        const bool pathKnown = std::any_of(kRoutes.begin(), kRoutes.end(), [&](const RouteEntry& entry) {
            return pathMatches(entry.path, request.path);
        });
        if (pathKnown) {
            std::string allowed;
            for (const auto& entry : kRoutes) {
                if (pathMatches(entry.path, request.path)) {
                    allowed += std::string(allowed.empty() ? "" : ", ") + entry.method;
                }
            }
            response.set_header("Allow", allowed);
        }
        setAnswer(response,
                  pathKnown ? errorAnswer(405,
                                          "method " + request.method + " is not allowed on " + request.path
                                              + " (allowed: " + response.get_header_value("Allow") + ")")
                            : errorAnswer(404, "no such path: " + request.path));
        return true;
    }
    if (m_settings.token && route->id != RouteId::Health && !sameSecret(bearerToken(request), *m_settings.token)) {
        response.set_header("WWW-Authenticate", "Bearer");
        setAnswer(response, errorAnswer(401, reasonOf(401)));
        return true;
    }
    if (std::string_view(route->method) == "POST" && route->id != RouteId::Reload
        && !isJsonContentType(request.get_header_value("Content-Type"))) {
        setAnswer(
            response,
            errorAnswer(415,
                        "the body must be application/json, not \"" + request.get_header_value("Content-Type") + "\""));
        return true;
    }
    return false;
}

void ReviewServer::answer(const httplib::Request& request, httplib::Response& response)
{
    const auto route = std::find_if(kRoutes.begin(), kRoutes.end(), [&](const RouteEntry& entry) {
        return entry.method == request.method && pathMatches(entry.path, request.path);
    });
    if (route == kRoutes.end()) {
        setAnswer(response, errorAnswer(404, "no such path: " + request.path));
        return;
    }
    // Reviews wait for a free slot, so that no more run at once than asked for.
    const auto reviewing = [&](auto run) {
        m_reviewSlots.acquire();
        try {
            setAnswer(response, run());
        } catch (...) {
            m_reviewSlots.release();
            throw;
        }
        m_reviewSlots.release();
    };
    switch (route->id) {
    case RouteId::Health:
        setAnswer(response, { 200, "{\n  \"status\": \"ready\"\n}\n" });
        return;
    case RouteId::Info:
        setAnswer(response, m_service.info());
        return;
    case RouteId::Drugs: {
        SearchQuery query;
        if (request.has_param("q")) {
            query.text = request.get_param_value("q");
        }
        if (request.has_param("kind")) {
            query.kind = request.get_param_value("kind");
        }
        if (request.has_param("mode")) {
            query.mode = request.get_param_value("mode");
        }
        if (request.has_param("limit")) {
            query.limit = request.get_param_value("limit");
        }
        setAnswer(response, m_service.drugs(query));
        return;
    }
    case RouteId::Group:
        reviewing([&] { return m_service.group(request.body); });
        return;
    case RouteId::Single:
        reviewing([&] { return m_service.single(request.body); });
        return;
    case RouteId::CdsDiscovery:
        setAnswer(response, m_service.cdsDiscovery());
        return;
    case RouteId::CdsService:
        reviewing([&] {
            return m_service.cdsService(request.path.substr(std::string_view("/cds-services/").size()), request.body);
        });
        return;
    case RouteId::Reload:
        setAnswer(response, m_service.reload());
        return;
    }
}

void ReviewServer::logAccess(const httplib::Request& request, const httplib::Response& response)
{
    std::int64_t microseconds = 0;
    {
        const std::lock_guard lock(m_startsMutex);
        if (const auto start = m_starts.find(&request); start != m_starts.end()) {
            microseconds = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start->second).count();
            m_starts.erase(start);
        }
    }
    const nlohmann::ordered_json line
        = { { "time", utcNow() },          { "method", request.method },      { "path", request.path },
            { "status", response.status }, { "bytes", response.body.size() }, { "us", microseconds } };
    m_logLine(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace pylo::serve
