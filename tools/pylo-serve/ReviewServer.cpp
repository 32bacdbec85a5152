/*
 * Puts the services' answers behind HTTP: it finds the route, decides who may call it and logs the
 * outcome. inspectHead settles what the head alone can decide, such as an unknown path, a wrong
 * method, a missing credential or a wrong content type; otherwise it says whether the request is
 * slow and whether a signed token must still be admitted. `answer` then dispatches to the review,
 * record or workbench service, and logAccess writes one JSON line. Both steps look routes up in
 * kRoutes, and accessOf holds the rules for checking requests and for accessSummary alike.
 */
#include "ReviewServer.h"

#include "JwtVerifier.h"
#include "LoadedReference.h"
#include "RecordService.h"
#include "ReviewService.h"
#include "WorkbenchService.h"
#include "data/AsciiCase.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace pylo::serve {

namespace {

// Ties a table entry to its access rule and its dispatch. A new value needs an entry in kRoutes
// and a case in `answer`; without a case of its own in accessOf it falls under the default there,
// which is open without a review credential and otherwise takes the static review token alone.
enum class RouteId
{
    Health,
    Info,
    Drugs,
    Group,
    Single,
    CdsDiscovery,
    CdsService,
    CdsFeedback,
    Reload,
    Records,
    Record,
    Decision,
    Appeal,
    Stats
};

struct RouteEntry
{
    RouteId id;
    const char* method;
    const char* path; // a '*' segment stands for any one path segment
};

// No two entries match the same method and path: "/cds-services/x" and "/cds-services/x/feedback",
// say, differ in their number of segments. The order therefore shows only in the Allow header and
// the access summary.
constexpr std::array kRoutes {
    RouteEntry { RouteId::Health, "GET", "/v1/health" },
    RouteEntry { RouteId::Info, "GET", "/v1/info" },
    RouteEntry { RouteId::Drugs, "GET", "/v1/drugs" },
    RouteEntry { RouteId::Group, "POST", "/v1/reviews/group" },
    RouteEntry { RouteId::Single, "POST", "/v1/reviews/single" },
    RouteEntry { RouteId::CdsDiscovery, "GET", "/cds-services" },
    RouteEntry { RouteId::CdsService, "POST", "/cds-services/*" },
    RouteEntry { RouteId::CdsFeedback, "POST", "/cds-services/*/feedback" },
    RouteEntry { RouteId::Reload, "POST", "/v1/admin/reload" },
    RouteEntry { RouteId::Records, "GET", "/v1/records" },
    RouteEntry { RouteId::Record, "GET", "/v1/records/*" },
    RouteEntry { RouteId::Decision, "POST", "/v1/records/*/decision" },
    RouteEntry { RouteId::Appeal, "POST", "/v1/records/*/appeal" },
    RouteEntry { RouteId::Stats, "GET", "/v1/stats" },
};

// The credentials that open a route, as the settings give them; none at all: closed to everyone.
struct RouteAccess
{
    bool open = false; // no credential needed
    bool reviewToken = false; // the static token of --token-file
    bool signedToken = false; // a trusted client's JWT meant for the URL called
    bool auditToken = false;
    bool anyCredential() const { return reviewToken || signedToken || auditToken; }
};

// Works from the credentials configured, not from the request. Cases that do not set `open` leave
// it false, so the records list, decisions and statistics stay closed even on a service that
// otherwise runs open, until an audit token is set.
RouteAccess accessOf(RouteId id, const ServerSettings& settings)
{
    RouteAccess access;
    const bool token = settings.token.has_value();
    const bool signedTokens = settings.jwtVerifier != nullptr;
    // Without a review credential the service runs open, as on a developer's machine; with either,
    // nothing but health and discovery is open to a caller without one.
    const bool reviewsOpen = !token && !signedTokens;
    switch (id) {
    case RouteId::Health:
        access.open = true;
        break;
    case RouteId::CdsDiscovery:
        // The discovery list holds no patient data: CDS clients read it without credentials.
        access.open = !settings.discoveryNeedsToken;
        // Filled in even while the route is open; checkCredential looks at `open` first, so these
        // count only with discoveryNeedsToken.
        access.reviewToken = token;
        access.signedToken = signedTokens;
        break;
    case RouteId::CdsService:
    case RouteId::CdsFeedback:
        access.open = reviewsOpen;
        access.reviewToken = token;
        access.signedToken = signedTokens;
        break;
    case RouteId::Records:
    case RouteId::Decision:
    case RouteId::Stats:
        access.auditToken = settings.auditToken.has_value();
        break;
    case RouteId::Record:
        // Read whole with the audit token; the review token reads its outcome.
        access.open = reviewsOpen;
        access.reviewToken = token;
        access.auditToken = settings.auditToken.has_value();
        break;
    // With a verifier but no static token, `open` and `reviewToken` both end up false here, so
    // nobody can call these routes.
    default: // the JSON API knows the static token only
        access.open = reviewsOpen;
        access.reviewToken = token;
        break;
    }
    return access;
}

bool pathMatches(std::string_view pattern, std::string_view path)
{
    for (;;) {
        const auto patternEnd = pattern.find('/', 1);
        const auto pathEnd = path.find('/', 1);
        const std::string_view expected = pattern.substr(0, patternEnd);
        const std::string_view segment = path.substr(0, pathEnd);
        if (expected == "/*" ? segment.size() < 2 : expected != segment) {
            return false;
        }
        if (patternEnd == std::string_view::npos || pathEnd == std::string_view::npos) {
            return patternEnd == pathEnd;
        }
        pattern.remove_prefix(patternEnd);
        path.remove_prefix(pathEnd);
    }
}

// The one segment a '*' of the route stands for.
std::string segmentAt(const std::string& path, std::size_t index)
{
    std::size_t start = 0;
    // Each turn steps past the next slash: for "/v1/records/a7/decision" and index 2, start goes
    // 1, 4, 12 and the result is "a7". The path must already have matched a route with that many
    // segments, because a missing slash makes find return npos and start wrap round to 0.
    for (std::size_t i = 0; i <= index; ++i) {
        start = path.find('/', start) + 1;
    }
    return path.substr(start, path.find('/', start) - start);
}

HttpResponse responseOf(const Answer& answer)
{
    HttpResponse response;
    response.status = answer.status;
    response.body = answer.body;
    response.headers = answer.headers;
    if (!answer.contentType.empty()) {
        response.contentType = answer.contentType;
    }
    return response;
}

// HEAD is answered as GET, without the body.
bool methodMatches(const RouteEntry& entry, const std::string& method)
{
    return entry.method == method || (method == "HEAD" && std::string_view(entry.method) == "GET");
}

// The pointer leads into the constant table and stays valid. Null means no entry fits both method
// and path; inspectHead then tells 404 from 405.
const RouteEntry* routeOf(const HttpRequest& request)
{
    const auto route = std::find_if(kRoutes.begin(), kRoutes.end(), [&](const RouteEntry& entry) {
        return methodMatches(entry, request.method) && pathMatches(entry.path, request.path);
    });
    return route == kRoutes.end() ? nullptr : &*route;
}

bool isJsonContentType(const std::string& contentType)
{
    // Parameters do not count: "Application/JSON ; charset=utf-8" is cut at the ';', stripped of
    // its spaces and compared without regard to case. An absent header leaves an empty type, which
    // fails.
    std::string mediaType = contentType.substr(0, contentType.find(';'));
    mediaType.erase(std::remove(mediaType.begin(), mediaType.end(), ' '), mediaType.end());
    return data::equalsIgnoringLetterCase(mediaType, "application/json");
}

// The bearer token; nullopt when the request has several Authorization headers.
std::optional<std::string> bearerToken(const HttpRequest& request)
{
    const auto headers = request.headerValues("authorization");
    if (headers.size() > 1) {
        return std::nullopt;
    }
    const std::string header = headers.empty() ? std::string() : headers.front();
    constexpr std::string_view kScheme = "Bearer ";
    // No header, another scheme or a bare "Bearer " gives an empty string, which callers can tell
    // from the nullopt of several headers.
    return header.size() > kScheme.size() && data::startsWithIgnoringLetterCase(header, kScheme)
        ? header.substr(kScheme.size())
        : std::string();
}

// What the credential of a request decides: a refusal, or a signed token still to be checked, or neither (admitted).
struct CredentialCheck
{
    std::optional<HttpResponse> refusal;
    std::optional<std::string> signedToken;
};

// The order counts: an open route admits before the header is read, then the static tokens are
// compared, then a possible signed token is passed on still unchecked, and only then is a refusal
// chosen.
CredentialCheck checkCredential(const HttpRequest& request, const RouteEntry& route, const ServerSettings& settings)
{
    CredentialCheck check;
    const RouteAccess access = accessOf(route.id, settings);
    if (access.open) {
        return check;
    }
    const auto token = bearerToken(request);
    if (!token) {
        check.refusal = responseOf(errorAnswer(400, "the request has more than one Authorization header"));
        return check;
    }
    // Both are compared whatever the route accepts, because the results also decide below whether
    // the text may be a signed token and which refusal fits.
    const bool audit = settings.auditToken && sameSecret(*token, *settings.auditToken);
    const bool review = settings.token && sameSecret(*token, *settings.token);
    if ((access.auditToken && audit) || (access.reviewToken && review)) {
        return check;
    }
    // A text equal to a static token is not passed on as a signed one, so the audit token sent to
    // a CDS route gets a 401 here without reaching the verifier.
    if (access.signedToken && !token->empty() && !audit && !review) {
        check.signedToken = *token;
        return check;
    }
    // RouteId::Record is left out, since the review token can open it and the messages about the
    // records would not fit.
    const bool recordsRoute
        = route.id == RouteId::Records || route.id == RouteId::Decision || route.id == RouteId::Stats;
    // A 403 tells that no credential opens the route under these settings, or that the review
    // token was recognised but does not reach the records. A 401, with its challenge, means
    // another token could work.
    if (!access.anyCredential()) {
        check.refusal = responseOf(errorAnswer(
            403,
            recordsRoute ? "the records are not open to anyone: the service runs without --audit-token-file"
                         : "no credential opens " + request.path
                    + ": with signed tokens only, just the CDS services take one; give --token-file for the rest"));
    } else if (recordsRoute && review) {
        check.refusal = responseOf(errorAnswer(403, "the review token does not open the records; use the audit token"));
    } else {
        check.refusal = responseOf(errorAnswer(
            401, recordsRoute ? "the audit token is needed for the records" : "a valid bearer token is needed"));
        check.refusal->headers.emplace_back("WWW-Authenticate", "Bearer");
    }
    return check;
}

} // namespace

bool sameSecret(const std::string& given, const std::string& expected)
{
    // Every byte of the longer text is looked at whatever the others hold.
    const std::size_t length = std::max(given.size(), expected.size());
    // Unequal lengths are noted at the start. The loop reads 0 past the end of the shorter text,
    // so without this a text with trailing zero bytes would equal its shorter form.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < length; ++i) {
        const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        const auto b = static_cast<unsigned char>(i < expected.size() ? expected[i] : 0);
        difference |= static_cast<unsigned char>(a ^ b);
    }
    return difference == 0;
}

// The handlers hold `this`, so the object must stay in place while its server can call them.
// `records` and `workbench` may be null: requests that get as far as their routes are then
// answered 404.
ReviewServer::ReviewServer(ReviewService& service, ServerSettings settings,
                           std::function<void(const std::string&)> logLine, RecordService* records,
                           WorkbenchService* workbench)
    : m_service(service)
    , m_records(records)
    , m_workbench(workbench)
    , m_settings(std::move(settings))
    , m_logLine(std::move(logLine))
{
    // Read from m_settings, as `settings` has been moved from by now. A connection or thread count
    // of 0 is raised to 1.
    HttpLimits limits;
    limits.maxBodyBytes = kMaxBodyBytes;
    limits.maxHeaderBytes = m_settings.maxHeaderBytes;
    limits.maxHeaderCount = m_settings.maxHeaderCount;
    limits.maxConnections = std::max(1u, m_settings.maxConnections);
    limits.requestDeadline = m_settings.requestDeadline;
    limits.writeDeadline = m_settings.writeDeadline;
    limits.idleTimeout = m_settings.idleTimeout;
    limits.gracePeriod = m_settings.gracePeriod;
    limits.ioThreads = 1;
    limits.workThreads = std::max(1u, m_settings.reviewThreads);
    HttpHandlers handlers;
    handlers.inspectHead = [this](const HttpRequest& head) {
        return inspectHead(head);
    };
    handlers.answer = [this](const HttpRequest& request) {
        // An exception from a service becomes a 500 for this one request instead of leaving the
        // handler.
        try {
            return answer(request);
        } catch (const std::exception& e) {
            return responseOf(errorAnswer(500, std::string("internal error: ") + e.what()));
        }
    };
    handlers.refusal = [](int status, const std::string& reason) {
        return responseOf(errorAnswer(status, reason));
    };
    handlers.answered = [this](const HttpRequest& request, const HttpResponse& response, std::size_t bytes,
                               bool delivered, std::chrono::microseconds taken) {
        logAccess(request, response, bytes, delivered, taken);
    };
    // A failed handshake yields no HTTP request for logAccess to describe, so it gets a log line
    // of its own shape.
    handlers.handshakeFailed = [this](const std::string& peer, const std::string& reason) {
        const nlohmann::ordered_json line
            = { { "time", utcNow() }, { "peer", peer }, { "refused", "TLS handshake" }, { "reason", reason } };
        m_logLine(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    };
    m_server = std::make_unique<HttpServer>(limits, std::move(handlers));
    if (m_settings.tls) {
        m_server->useTls(m_settings.tls);
    }
}

ReviewServer::~ReviewServer() = default;

std::optional<int> ReviewServer::bind()
{
    std::string problem;
    return bind(problem);
}

std::optional<int> ReviewServer::bind(std::string& problem)
{
    return m_server->bind(m_settings.host, m_settings.port, problem);
}

void ReviewServer::serve()
{
    m_server->serve();
}

void ReviewServer::stop()
{
    m_server->stop();
}

// Asks accessOf about each entry of kRoutes, once per credential, so the lines follow the same
// rules as checkCredential. A credential that opens nothing gets no line, and a route that several
// credentials open stands in several lines.
std::vector<std::string> ReviewServer::accessSummary() const
{
    const auto routesWhere = [&](const std::function<bool(const RouteAccess&)>& opens) {
        std::string list;
        for (const auto& entry : kRoutes) {
            if (!opens(accessOf(entry.id, m_settings))) {
                continue;
            }
            std::string path = entry.path;
            for (auto star = path.find('*'); star != std::string::npos; star = path.find('*')) {
                // The loop ends because "{id}" holds no '*'.
                path.replace(star, 1, "{id}");
            }
            list += (list.empty() ? "" : ", ") + std::string(entry.method) + " " + path;
        }
        return list;
    };
    const struct
    {
        const char* who;
        std::function<bool(const RouteAccess&)> opens;
    } credentials[] = {
        { "open to every caller",
          [](const RouteAccess& a) {
              return a.open;
          } },
        { "the review token (--token-file) opens",
          [](const RouteAccess& a) {
              return !a.open && a.reviewToken;
          } },
        { "trusted clients' signed tokens open",
          [](const RouteAccess& a) {
              return !a.open && a.signedToken;
          } },
        { "the audit token (--audit-token-file) opens",
          [](const RouteAccess& a) {
              return a.auditToken;
          } },
        { "closed to every caller, no credential given opens",
          [](const RouteAccess& a) {
              return !a.open && !a.anyCredential();
          } },
    };
    std::vector<std::string> lines;
    for (const auto& credential : credentials) {
        if (const std::string list = routesWhere(credential.opens); !list.empty()) {
            lines.push_back(std::string(credential.who) + ": " + list);
        }
    }
    if (m_workbench) {
        lines.emplace_back("workbench sessions open: /v1/workbench/ (its page /workbench/ and signing in need none)");
    }
    return lines;
}

// Everything that needs no body is decided before the body is read.
HeadDecision ReviewServer::inspectHead(const HttpRequest& request)
{
    if (m_settings.requestStarted) {
        m_settings.requestStarted();
    }
    HeadDecision decision;
    if (WorkbenchService::owns(request.path)) {
        // Browsers sign in to the workbench; the tokens of the other routes do not open it.
        if (!m_workbench) {
            decision.answer = responseOf(errorAnswer(404, "the workbench needs the record store (--records)"));
        } else if (request.method == "POST" && request.header("content-length") != ""
                   && request.header("content-length") != "0" && !isJsonContentType(request.header("content-type"))) {
            decision.answer = responseOf(
                errorAnswer(415, "the body must be application/json, not \"" + request.header("content-type") + "\""));
        }
        // A refusal set above stands; the sign-in is inspected only while nothing is decided, and
        // can settle the decision itself.
        if (!decision.answer && request.method == "POST" && request.path == "/v1/workbench/session") {
            m_workbench->inspectSignIn(request, decision);
        }
        if (decision.answer) {
            addWorkbenchHeaders(*decision.answer);
        }
        decision.slow = true;
        return decision;
    }
    const RouteEntry* route = routeOf(request);
    if (!route) {
        // Tries the path again without the method: a hit means 405 with the methods found, none
        // means 404. DELETE on "/v1/records/a7" is told "GET, HEAD". This comes before the
        // credential check, so both answers are given without a token.
        std::string allowed;
        for (const auto& entry : kRoutes) {
            if (pathMatches(entry.path, request.path)) {
                allowed += std::string(allowed.empty() ? "" : ", ") + entry.method;
                if (std::string_view(entry.method) == "GET") {
                    allowed += ", HEAD";
                }
            }
        }
        if (allowed.empty()) {
            decision.answer = responseOf(errorAnswer(404, "no such path: " + request.path));
        } else {
            decision.answer = responseOf(errorAnswer(405,
                                                     "method " + request.method + " is not allowed on " + request.path
                                                         + " (allowed: " + allowed + ")"));
            decision.answer->headers.emplace_back("Allow", allowed);
        }
        return decision;
    }
    CredentialCheck credential = checkCredential(request, *route, m_settings);
    if (credential.refusal) {
        decision.answer = std::move(credential.refusal);
        return decision;
    }
    if (credential.signedToken) {
        // A signed token may need its issuer's key set fetched and the shared record of used tokens
        // asked: it is checked on a work thread.
        decision.admit
            = [this, token = std::move(*credential.signedToken), method = request.method, path = request.path] {
                  return admissionOfSignedToken(token, method, path);
              };
    }
    // Reload reads no body, so no content type is asked of it. The credential check stands
    // earlier, so a missing token gives 401 rather than 415.
    if (std::string_view(route->method) == "POST" && route->id != RouteId::Reload
        && !isJsonContentType(request.header("content-type"))) {
        decision.answer = responseOf(
            errorAnswer(415, "the body must be application/json, not \"" + request.header("content-type") + "\""));
        return decision;
    }
    // Reviews, searches and reloads run on the work threads; the rest is answered at once.
    decision.slow = route->id != RouteId::Health && route->id != RouteId::Info && route->id != RouteId::CdsDiscovery;
    return decision;
}

// A 401 challenges for a bearer token; any other status, such as the 503 of
// admissionOfSignedToken, invites the client to try again after one second.
HttpResponse ReviewServer::refusalOfToken(const std::string& reason, int status)
{
    HttpResponse refusal = responseOf(errorAnswer(status, reason));
    if (status == 401) {
        refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
    } else {
        refusal.headers.emplace_back("Retry-After", "1");
    }
    return refusal;
}

// The verifier is used without a null test: accessOf sets `signedToken` only when there is one,
// and inspectHead schedules this call only then. The verifier is given publicUrl followed by the
// path; the method serves the log line alone.
Admission ReviewServer::admissionOfSignedToken(const std::string& token, const std::string& method,
                                               const std::string& path)
{
    Admission admission;
    const JwtCheck check = m_settings.jwtVerifier->check(token, m_settings.publicUrl + path);
    if (check.accepted) {
        admission.caller = "jwt:" + check.issuer;
        return admission;
    }
    // Each refusal is told in the log with its reason, never with the token.
    const nlohmann::ordered_json line
        = { { "time", utcNow() },          { "method", method },       { "path", path },
            { "refused", "bearer token" }, { "issuer", check.issuer }, { "reason", check.reason } };
    m_logLine(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    // A record of used tokens out of reach says nothing against the token: the client may try again.
    admission.refusal = refusalOfToken("the bearer token is refused: " + check.reason, check.retryLater ? 503 : 401);
    return admission;
}

// Looks the route up again and relies on inspectHead for credentials and content type. The same
// goes for the workbench: m_workbench is used without a test because inspectHead has a 404 ready
// when it is null.
HttpResponse ReviewServer::answer(const HttpRequest& request)
{
    if (WorkbenchService::owns(request.path)) {
        return m_workbench->answer(request);
    }
    const RouteEntry* route = routeOf(request);
    if (!route) {
        return responseOf(errorAnswer(404, "no such path: " + request.path));
    }
    switch (route->id) {
    case RouteId::Health:
        return responseOf({ 200, "{\n  \"status\": \"" + m_service.health() + "\"\n}\n" });
    case RouteId::Info:
        return responseOf(m_service.info());
    case RouteId::Drugs: {
        SearchQuery query;
        query.text = request.queryValue("q");
        if (const auto kind = request.queryValue("kind")) {
            query.kind = *kind;
        }
        if (const auto mode = request.queryValue("mode")) {
            query.mode = *mode;
        }
        if (const auto limit = request.queryValue("limit")) {
            query.limit = *limit;
        }
        return responseOf(m_service.drugs(query));
    }
    case RouteId::Group:
        return responseOf(m_service.group(request.body, callerOf(request)));
    case RouteId::Single:
        return responseOf(m_service.single(request.body, callerOf(request)));
    case RouteId::CdsDiscovery:
        return responseOf(m_service.cdsDiscovery());
    case RouteId::CdsService:
        // All that follows the prefix is the service's id; the route pattern has ensured that it
        // is one non-empty segment.
        return responseOf(m_service.cdsService(request.path.substr(std::string_view("/cds-services/").size()),
                                               request.body, callerOf(request)));
    case RouteId::Reload:
        return responseOf(m_service.reload());
    // The routes left over all need the record store, so its absence is tested once between the
    // two switches, and the second uses m_records without further tests.
    default:
        break;
    }
    if (!m_records) {
        return responseOf(errorAnswer(404, "the service keeps no records (--records none)"));
    }
    switch (route->id) {
    case RouteId::CdsFeedback:
        return responseOf(m_records->feedback(segmentAt(request.path, 1), request.body, callerOf(request)));
    case RouteId::Records: {
        std::vector<std::string> read;
        HttpResponse response = responseOf(m_records->list(request.query, read));
        response.loggedRecords = std::move(read);
        return response;
    }
    case RouteId::Record: {
        const std::string id = segmentAt(request.path, 2);
        // callerOf decides how much is shown: "audit" gets the whole record, every other caller
        // the outcome, also when the route is open. The id goes to the access log whatever the
        // status of the answer.
        HttpResponse response
            = responseOf(callerOf(request) == "audit" ? m_records->record(id) : m_records->outcome(id));
        response.loggedRecords.push_back(id);
        return response;
    }
    case RouteId::Appeal: {
        HttpResponse response
            = responseOf(m_records->appeal(segmentAt(request.path, 2), request.body, callerOf(request)));
        response.loggedRecords.push_back(segmentAt(request.path, 2));
        return response;
    }
    case RouteId::Decision: {
        HttpResponse response
            = responseOf(m_records->decision(segmentAt(request.path, 2), request.body, callerOf(request)));
        response.loggedRecords.push_back(segmentAt(request.path, 2));
        return response;
    }
    case RouteId::Stats: {
        const auto accept = request.header("accept");
        return responseOf(m_records->stats(request.query, accept.find("text/csv") != std::string::npos));
    }
    default:
        break;
    }
    return responseOf(errorAnswer(404, "no such path: " + request.path));
}

// An identity already on the request wins; otherwise the Authorization header is compared again.
// On an open route an unknown token or several Authorization headers give "anonymous", not an
// error.
std::string ReviewServer::callerOf(const HttpRequest& request) const
{
    if (!request.caller.empty()) {
        return request.caller;
    }
    const auto token = bearerToken(request);
    if (token && !token->empty()) {
        if (m_settings.auditToken && sameSecret(*token, *m_settings.auditToken)) {
            return "audit";
        }
        if (m_settings.token && sameSecret(*token, *m_settings.token)) {
            return "token";
        }
    }
    return "anonymous";
}

void ReviewServer::logAccess(const HttpRequest& request, const HttpResponse& response, std::size_t bytes,
                             bool delivered, std::chrono::microseconds taken)
{
    nlohmann::ordered_json line
        = { { "time", utcNow() },          { "method", request.method }, { "path", request.path },
            { "status", response.status }, { "bytes", bytes },           { "us", taken.count() } };
    // No caller is named when the method is empty. A name the response carries in loggedCaller
    // goes before the one worked out from the request.
    if (!request.method.empty()) {
        line["caller"] = response.loggedCaller.empty() ? callerOf(request) : response.loggedCaller;
    }
    if (!response.loggedRecords.empty()) {
        line["records"] = response.loggedRecords;
    }
    if (!delivered) {
        line["delivered"] = false; // the client went away before the answer was sent
    }
    // The path comes from the client and may hold bytes that are not UTF-8. They are replaced,
    // since dump would otherwise throw and the entry would be lost; the indent of -1 keeps it on
    // one line.
    m_logLine(line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace pylo::serve
