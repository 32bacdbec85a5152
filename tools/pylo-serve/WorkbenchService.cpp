/*
 * Answers the requests of the pharmacists' workbench: its page files, and a JSON API over the
 * record store. An API request passes the origin check if it changes something, then the session
 * lookup, the CSRF token, the method and the role, before a handler runs; signing in branches off
 * before the session lookup. Handlers borrow a store from a shared pool for the length of a lambda
 * and turn its outcome into an HTTP status, and a StoreError that escapes them becomes a 503.
 * Beside the requests a sweeper thread, started by the constructor and joined by the destructor,
 * passes overdue prescriptions and removes idle sessions.
 */
#include "WorkbenchService.h"

#include "AccountStore.h"
#include "FindingLevel.h"
#include "QueueStore.h"
#include "QueueSummary.h"
#include "RecordService.h"
#include "RecordWriter.h"
#include "ReviewServer.h"
#include "Secrets.h"
#include "WorkbenchAnswers.h"
#include "WorkbenchStats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <set>

namespace pylo::serve {

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::system_clock;

constexpr const char* kCookieName = "pylo_session";
constexpr std::string_view kApiPrefix = "/v1/workbench/";
constexpr std::string_view kPagePrefix = "/workbench/";
constexpr std::size_t kDefaultQueuePage = 100;
constexpr std::size_t kLargestQueuePage = 500;
constexpr std::size_t kDefaultFindingsPage = 50;
constexpr std::size_t kLargestFindingsPage = 200;

constexpr const char* kNotSignedIn = "未登录或会话已过期";
// One text serves an unknown name, a disabled account and a wrong password, so the answer does not
// tell which it was.
constexpr const char* kWrongCredentials = "用户名或密码错误";

HttpResponse noContent()
{
    HttpResponse response;
    response.status = 204;
    // A 204 has no body, so there is no content type to state.
    response.contentType.clear();
    return response;
}

json textOrNull(const std::string& text)
{
    return text.empty() ? json(nullptr) : json(text);
}

// Whole units of `unit`, rounded up.
template<typename Unit> long long roundedUp(Clock::duration duration)
{
    // The result is at least 1, so a message does not ask to wait 0 seconds: 1.2 s gives 2, and a
    // duration of zero gives 1.
    const auto units = std::chrono::ceil<Unit>(duration).count();
    return std::max<long long>(1, units);
}

// Returns the value of the first cookie with this name over all Cookie headers, or an empty string
// when there is none. Callers cannot tell an empty cookie from a missing one.
std::string cookieValue(const HttpRequest& request, const std::string& name)
{
    for (const auto& header : request.headerValues("cookie")) {
        std::size_t start = 0;
        while (start < header.size()) {
            // The last pair has no semicolon after it; find then gives npos, and min brings that
            // back to the end of the header.
            const auto end = std::min(header.find(';', start), header.size());
            std::string pair = header.substr(start, end - start);
            const auto first = pair.find_first_not_of(' ');
            pair = first == std::string::npos ? std::string() : pair.substr(first);
            // The '=' is part of the comparison, so that a cookie whose name merely begins with
            // this one does not match.
            if (pair.starts_with(name + "=")) {
                return pair.substr(name.size() + 1);
            }
            start = end + 1;
        }
    }
    return {};
}

// The client as the audit trail names it: the peer, and whom a proxy says it forwarded for.
std::string clientOf(const HttpRequest& request)
{
    // The forwarded address is whatever the request claims, so it goes into texts only. The
    // sign-in throttle counts by request.client.
    const std::string forwarded = request.header("x-forwarded-for");
    return forwarded.empty() ? request.client : request.client + " (forwarded for " + forwarded + ")";
}

// An admin may do what pharmacists and auditors may, while those two exclude each other: an
// auditor sees the statistics but neither the queue nor a record. A role not named in these
// functions gets neither right.
bool mayDecide(const std::string& role)
{
    return role == "pharmacist" || role == "admin";
}

bool mayAudit(const std::string& role)
{
    return role == "auditor" || role == "admin";
}

// The prescription's lines as recorded: code, name and route of each drug.
json linesOf(const std::string& input)
{
    json lines = json::array();
    // With exceptions off, text that is not JSON parses to a discarded value, which is no object.
    // The record is then shown without lines instead of failing as a whole.
    const json recorded = json::parse(input, nullptr, false);
    if (!recorded.is_object()) {
        return lines;
    }
    const auto addLine = [&](const json& drug) {
        if (drug.is_object()) {
            lines.push_back({ { "code", drug.value("drugcode1", 0) },
                              { "name", drug.value("drugname", std::string()) },
                              { "route", drug.value("iroute", 0) } });
        }
    };
    // An input with a `prescription` array gives one line for each object in it. An input with the
    // drug's fields at the top level is a single line.
    if (const auto prescription = recorded.find("prescription");
        prescription != recorded.end() && prescription->is_array()) {
        for (const auto& drug : *prescription) {
            addLine(drug);
        }
    } else if (recorded.contains("drugcode1")) {
        addLine(recorded);
    }
    return lines;
}

json holdJson(const std::optional<Hold>& hold)
{
    return hold ? json { { "name", hold->account }, { "until", hold->until } } : json(nullptr);
}

json appealJson(const std::optional<AppealRecord>& appeal)
{
    return appeal
        ? json { { "reason", appeal->reason }, { "prescriber", textOrNull(appeal->prescriber) }, { "at", appeal->at } }
        : json(nullptr);
}

// A whole number of a query, `absent` when not given; nullopt when it is no number of 0 (or 1
// when `absent` is not 0) ... `largest`.
std::optional<std::size_t> wholeNumber(const std::optional<std::string>& given, std::size_t absent, std::size_t largest)
{
    if (!given) {
        return absent;
    }
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(given->data(), given->data() + given->size(), value);
    // The number must take up the whole text: "12a" stops at the letter and is refused, as are ""
    // and "-1". Zero is refused where the default is above 0, so limit=0 is an error while
    // offset=0 is valid.
    if (error != std::errc() || end != given->data() + given->size() || (absent > 0 && value < 1) || value > largest) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::chrono::seconds SignInRules::waitAfter(long long failures) const
{
    if (failures <= 0) {
        return std::chrono::seconds(0);
    }
    auto wait = firstWait;
    // The wait doubles with each failure after the first. With a first wait of 1 s and a longest
    // of 30 s, four failures give 8 s; six reach 32 s, which is cut to 30 s. The loop ends once
    // the longest wait is reached, so a huge count neither runs long nor overflows.
    for (long long i = 1; i < failures && wait < longestWait; ++i) {
        wait *= 2;
    }
    return std::min(wait, longestWait);
}

std::vector<ListedReason> defaultReturnReasons()
{
    // The code "other" has a meaning beyond its text: decision() demands a comment with it. A
    // configured list that wants the same behaviour has to use that code.
    return { { "dose", "用法用量不适宜" },      { "interaction", "有不良相互作用" },
             { "duplicate", "重复用药" },       { "contraindication", "有用药禁忌" },
             { "allergy", "患者有相关过敏史" }, { "indication", "适应证不适宜" },
             { "route", "给药途径不适宜" },     { "other", "其他" } };
}

void addWorkbenchHeaders(HttpResponse& response)
{
    // Scripts and styles may come from the service's own files only, so inline script in a page
    // does not run. The frame rules here and in X-Frame-Options keep other sites from embedding
    // the workbench.
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                  "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("X-Frame-Options", "DENY");
}

// Who sends a request, as the session lookup or a fresh sign-in found it. The session is carried
// as the digest under which the store knows it, which is enough to end it; the token itself is not
// here.
struct WorkbenchService::Caller
{
    std::string account;
    std::string role;
    std::string csrf;
    std::string sessionDigest;
    std::string client;
};

WorkbenchService::WorkbenchService(std::function<std::unique_ptr<RecordStore>()> open, std::size_t connections,
                                   WorkbenchSettings settings, FindingDetails details,
                                   std::function<void(const std::string&)> warn)
    : m_pool(std::move(open), std::max<std::size_t>(1, connections))
    , m_settings(std::move(settings))
    , m_details(std::move(details))
    , m_warn(std::move(warn))
    , m_files(m_settings.webRoot)
    , m_throttle(m_settings.signIn)
    , m_signIns(m_settings.signIn.threads, m_settings.signIn.longestQueue)
{
    // The settings were moved into the member, so it is the member that is filled in. This comes
    // before the thread starts.
    if (m_settings.returnReasons.empty()) {
        m_settings.returnReasons = defaultReturnReasons();
    }
    // The sweeper uses the pool, the settings and the warning function, so it starts as the last
    // step, when all of them are ready.
    m_sweeper = std::thread([this] { sweep(); });
}

WorkbenchService::~WorkbenchService()
{
    {
        // The flag is set under the mutex the sweeper holds between testing it and going to sleep.
        // Without the lock the wake-up could fall into that gap, and the join would wait for a
        // whole sweep interval.
        const std::lock_guard lock(m_sweepMutex);
        m_stopping = true;
    }
    m_sweepWake.notify_all();
    m_sweeper.join();
}

bool WorkbenchService::owns(const std::string& path)
{
    // answer() relies on this test: what is not a page path there is taken for an API path, and
    // its prefix is cut off without another look. "/v1/workbench" without the final slash is not
    // owned.
    return path == "/workbench" || path.starts_with(kPagePrefix) || path.starts_with(kApiPrefix);
}

HttpResponse WorkbenchService::answer(const HttpRequest& request)
{
    HttpResponse response;
    try {
        if (request.path == "/workbench") {
            response.status = 301;
            // The location is relative, so it also holds behind a proxy that puts a prefix before
            // the path: /x/workbench leads to /x/workbench/.
            response.headers.emplace_back("Location", "workbench/");
            response.contentType.clear();
        } else if (request.path.starts_with(kPagePrefix)) {
            if (request.method != "GET" && request.method != "HEAD") {
                response = errorResponse(
                    405, "method " + request.method + " is not allowed on " + request.path + " (allowed: GET, HEAD)");
                response.headers.emplace_back("Allow", "GET, HEAD");
            } else if (auto file = m_files.read(request.path.substr(kPagePrefix.size()))) {
                response.body = std::move(file->body);
                response.contentType = std::move(file->contentType);
                // no-cache lets a browser keep the file but makes it ask again before each use, so
                // a new version of the page is picked up at once.
                response.headers.emplace_back("Cache-Control", "no-cache");
            } else {
                response = errorResponse(404, "no such file: " + request.path);
            }
        } else {
            response = api(request);
            // The answers hold patient data: never kept by a cache.
            response.headers.emplace_back("Cache-Control", "no-store");
        }
    } catch (const StoreError& e) {
        // The store's own message goes to the warning only; the client gets a general text with
        // the 503.
        m_warn(std::string("the workbench cannot reach the record store: ") + e.what());
        response = errorResponse(503, "记录库暂时不可用，请稍后再试");
    }
    addWorkbenchHeaders(response);
    return response;
}

bool WorkbenchService::sameOrigin(const HttpRequest& request) const
{
    const auto origins = request.headerValues("origin");
    if (origins.empty()) {
        return true; // not a browser's cross-site request: those always name their origin
    }
    if (origins.size() > 1) {
        return false;
    }
    // Behind a proxy that ends TLS, the scheme and Host seen here may differ from what the browser
    // used. The configured public origin therefore takes precedence over the one put together from
    // the request.
    std::string own = m_settings.publicOrigin;
    if (own.empty()) {
        own = std::string(m_settings.tls ? "https://" : "http://") + request.header("host");
    }
    return origins.front() == own;
}

std::string WorkbenchService::sessionCookie(const std::string& value, bool clear) const
{
    // HttpOnly keeps the session out of reach of scripts, and SameSite=Strict keeps browsers from
    // sending it with requests that other sites start.
    std::string cookie = std::string(kCookieName) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
    // Secure is set only where the browser is known to use https, as it would not send such a
    // cookie back over plain http.
    if (m_settings.tls || m_settings.publicOrigin.starts_with("https://")) {
        cookie += "; Secure";
    }
    // Max-Age=0 makes the browser drop the cookie. Name and path must be the same as when it was
    // set, or the browser would treat it as another cookie.
    if (clear) {
        cookie += "; Max-Age=0";
    }
    return cookie;
}

// Gives either the signed-in caller or a finished 401. An expired session is deleted on the way,
// so the lookup may write to the store.
std::variant<WorkbenchService::Caller, HttpResponse> WorkbenchService::callerOf(const HttpRequest& request)
{
    const std::string id = cookieValue(request, kCookieName);
    if (id.empty()) {
        return errorResponse(401, kNotSignedIn);
    }
    // Sessions are stored under the digest of the token, so the content of the store is not enough
    // to take over a session.
    const std::string digest = tokenDigest(id);
    const auto now = Clock::now();
    const auto found = m_pool.with([&](RecordStore& store) -> std::optional<Session> {
        AccountStore accounts(store.connection());
        auto session = accounts.session(digest);
        if (!session) {
            return std::nullopt;
        }
        const auto lastSeen = parseRecordTime(session->lastSeen);
        // A last-seen time that cannot be parsed counts as expired, and a session idle for exactly
        // the allowed time is over as well.
        if (session->disabled || !lastSeen || *lastSeen + m_settings.sessionIdle <= now) {
            accounts.removeSession(digest);
            return std::nullopt;
        }
        // Seen again: written at most every quarter of the idle time (and every 30 s), not with every request.
        const auto touchEvery = std::min<Clock::duration>(m_settings.sessionIdle / 4, std::chrono::seconds(30));
        // An idle time of 20 minutes gives a write every 30 s, one of a minute every 15 s. The
        // stored time may lag behind the last request by that much, so a session can end that much
        // earlier than the full idle time.
        if (now - *lastSeen >= touchEvery) {
            accounts.touchSession(digest, recordTime(now));
        }
        return session;
    });
    if (!found) {
        HttpResponse refused = errorResponse(401, kNotSignedIn);
        // The browser is told to drop the cookie, which no longer stands for a session.
        refused.headers.emplace_back("Set-Cookie", sessionCookie("", true));
        return refused;
    }
    return Caller { found->account, found->role, found->csrf, digest, clientOf(request) };
}

HttpResponse WorkbenchService::api(const HttpRequest& request)
{
    const std::string rest = request.path.substr(kApiPrefix.size());
    const bool changes = request.method != "GET" && request.method != "HEAD";
    // The origin is checked before the sign-in branch because signing in has no session yet, and
    // so no CSRF token that could be checked.
    if (changes && !sameOrigin(request)) {
        return errorResponse(403, "请求来源不被接受：只接受本系统页面发出的操作");
    }
    if (rest == "session" && request.method == "POST") {
        return signIn(request);
    }
    auto checked = callerOf(request);
    if (auto* refused = std::get_if<HttpResponse>(&checked)) {
        return *refused;
    }
    const Caller& caller = std::get<Caller>(checked);
    HttpResponse response = route(request, rest, caller);
    // The access log names the account, and the prescriptions it opened, held or decided.
    response.loggedCaller = "account:" + caller.account;
    // For records/42/hold the slash is found at index 10, so two characters from index 8 on are
    // taken: 42. Without a second slash the count runs past the end and the whole rest is the id.
    // Refused requests are logged with their record too.
    if (rest.starts_with("records/")) {
        response.loggedRecords.push_back(rest.substr(8, rest.find('/', 8) - 8));
    }
    return response;
}

HttpResponse WorkbenchService::route(const HttpRequest& request, const std::string& rest, const Caller& caller)
{
    const bool changes = request.method != "GET" && request.method != "HEAD";
    // The token belongs to the session and reaches the page through the session answer. A page
    // that lost it can fetch it again with GET session, which needs no token.
    if (changes && !sameSecret(request.header("x-pylo-csrf"), caller.csrf)) {
        return errorResponse(403, "缺少或错误的防伪令牌（X-Pylo-CSRF），请刷新页面后重试");
    }
    // Gives nullopt when the method is allowed, otherwise the finished 405. HEAD passes wherever
    // GET is listed. The method is tested before the role, so a wrong method gets a 405 whatever
    // the role.
    const auto allowed = [&](std::initializer_list<const char*> methods) -> std::optional<HttpResponse> {
        for (const char* method : methods) {
            if (request.method == method || (request.method == "HEAD" && std::string_view(method) == "GET")) {
                return std::nullopt;
            }
        }
        std::string list;
        for (const char* method : methods) {
            list += (list.empty() ? "" : ", ") + std::string(method);
        }
        HttpResponse refused = errorResponse(
            405, "method " + request.method + " is not allowed on " + request.path + " (allowed: " + list + ")");
        refused.headers.emplace_back("Allow", list);
        return refused;
    };
    const auto forbidden = [] {
        return errorResponse(403, "权限不足：当前账户的角色不能进行此操作");
    };
    if (rest == "session") {
        // POST is not listed, since api() hands it to signIn() before it gets here.
        if (auto refused = allowed({ "GET", "DELETE" })) {
            return *refused;
        }
        return request.method == "DELETE" ? signOut(request, caller) : sessionAnswer(caller);
    }
    if (rest == "return-reasons") {
        if (auto refused = allowed({ "GET" })) {
            return *refused;
        }
        return returnReasons();
    }
    if (rest == "queue") {
        if (auto refused = allowed({ "GET" })) {
            return *refused;
        }
        return mayDecide(caller.role) ? queue(request) : forbidden();
    }
    if (rest == "stats") {
        if (auto refused = allowed({ "GET" })) {
            return *refused;
        }
        return mayAudit(caller.role) ? stats(request) : forbidden();
    }
    if (rest.starts_with("records/")) {
        const std::string tail = rest.substr(8);
        // The tail is split at its first slash only: 42/hold gives the id 42 and the action hold,
        // while 42/hold/x gives the action hold/x, which matches nothing and ends in the 404.
        const auto slash = tail.find('/');
        const std::string id = tail.substr(0, slash);
        const std::string action = slash == std::string::npos ? std::string() : tail.substr(slash + 1);
        if (!id.empty() && action.empty()) {
            if (auto refused = allowed({ "GET" })) {
                return *refused;
            }
            return mayDecide(caller.role) ? record(id, request) : forbidden();
        }
        if (!id.empty() && action == "hold") {
            if (auto refused = allowed({ "POST", "DELETE" })) {
                return *refused;
            }
            if (!mayDecide(caller.role)) {
                return forbidden();
            }
            return request.method == "POST" ? hold(id, caller) : release(id, caller);
        }
        if (!id.empty() && action == "decision") {
            if (auto refused = allowed({ "POST" })) {
                return *refused;
            }
            return mayDecide(caller.role) ? decision(id, request, caller) : forbidden();
        }
    }
    return errorResponse(404, "no such path: " + request.path);
}

void WorkbenchService::inspectSignIn(const HttpRequest& head, HeadDecision& decision)
{
    // This is decided on the head of the request, before the body is used, so an address with too
    // many tries costs no password check.
    if (const auto wait = m_throttle.takeAddressTry(head.client, Clock::now())) {
        const std::string seconds = std::to_string(wait->count());
        decision.answer = jsonResponse(
            429, { { "error", "登录尝试过于频繁，请 " + seconds + " 秒后再试" }, { "retryAfter", wait->count() } });
        decision.answer->headers.emplace_back("Retry-After", seconds);
        return;
    }
    // Sign-ins run on a pool of their own with limited threads and a limited queue, as a password
    // check is slow on purpose and would otherwise hold up the other requests.
    decision.runOn = [this](std::function<void()> job) {
        return m_signIns.post(std::move(job));
    };
}

HttpResponse WorkbenchService::signIn(const HttpRequest& request)
{
    const nlohmann::json given = nlohmann::json::parse(request.body, nullptr, false);
    // The order of the tests matters: on a const JSON object, operator[] must not be used with a
    // key that is missing, so contains() comes first, then the type, then the content.
    if (!given.is_object() || !given.contains("name") || !given["name"].is_string() || !given.contains("password")
        || !given["password"].is_string() || given["name"].get<std::string>().empty()
        || given["password"].get<std::string>().empty()) {
        return errorResponse(400, "请输入用户名和密码");
    }
    const std::string name = given["name"].get<std::string>();
    const std::string password = given["password"].get<std::string>();
    const std::string client = clientOf(request);
    const auto now = Clock::now();
    const std::string nowText = recordTime(now);
    const SignInRules& rules = m_settings.signIn;
    // Whether the name is an account changes no answer and no wait: what the throttle decides is
    // the same for any name, and each refusal below costs the same store work and password check.
    const auto event = [&](const std::string& account, const std::string& kind, const std::string& detail) {
        m_pool.with([&](RecordStore& store) {
            AccountStore(store.connection()).addEvent({ nowText, account, kind, client, {}, detail });
            return true;
        });
    };
    const auto lockedAnswer = [&](Clock::duration left) {
        return jsonResponse(429,
                            { { "error",
                                "登录失败次数过多，账户已暂时锁定，请 "
                                    + std::to_string(roundedUp<std::chrono::minutes>(left)) + " 分钟后再试" },
                              { "retryAfter", roundedUp<std::chrono::seconds>(left) } });
    };
    const auto refusal = m_throttle.refusal(name, request.client, now);
    // A plain wait is answered without touching the store. A lock is not answered yet, because it
    // may have been lifted in the store since it was set.
    if (refusal && !refusal->locked) {
        const long long seconds = roundedUp<std::chrono::seconds>(refusal->left);
        return jsonResponse(
            429, { { "error", "登录失败，请 " + std::to_string(seconds) + " 秒后再试" }, { "retryAfter", seconds } });
    }
    const auto account = m_pool.with([&](RecordStore& store) { return AccountStore(store.connection()).find(name); });
    // The name given is not kept unless it is an account: it may be a password typed into the wrong field.
    const std::string known = account ? name : std::string();
    if (refusal) {
        // `user enable` clears the account's lock in the store, which lifts the locks of every address.
        if (!account || !account->lockedUntil.empty()) {
            event(known, "sign-in-refused", "locked");
            return lockedAnswer(refusal->left);
        }
        m_throttle.unlock(name, request.client);
    }
    if (m_settings.beforePasswordCheck) {
        m_settings.beforePasswordCheck();
    }
    const bool usable = account && !account->disabled;
    // A missing or disabled account has no check that could count, so the same work is spent
    // without a result. Otherwise a quick refusal would show which names exist.
    if (!usable) {
        spendPasswordCheck(password);
    }
    // `usable` is tested first because the hash may be read only if there is an account.
    if (!usable || !passwordMatches(password, account->passwordHash)) {
        // The wait before the next try runs from the refusal: the password check itself may
        // take longer than the first waits.
        const bool locked = m_throttle.countFailure(name, request.client, Clock::now());
        // The trail records the real cause, although the client gets the same answer for all
        // three.
        event(known, !account || !account->disabled ? "sign-in-failed" : "sign-in-refused",
              !account                ? "no such account"
                  : account->disabled ? "disabled"
                                      : "wrong password");
        if (!locked) {
            return errorResponse(401, kWrongCredentials);
        }
        const std::string lockText = std::to_string(rules.failuresBeforeLock) + " failed sign-ins from " + client
            + "; this address is locked for " + std::to_string(rules.lockFor.count()) + " minutes";
        // For a name without an account `known` is empty, and both calls are made all the same, so
        // that the refusal takes the same course.
        m_pool.with([&](RecordStore& store) {
            AccountStore accounts(store.connection());
            // Kept with the account so that `user list` shows it and `user enable` lifts it.
            accounts.lock(known, recordTime(now + rules.lockFor));
            accounts.addEvent({ nowText, known, "locked", client, {}, lockText });
            return true;
        });
        // Only a real account is named in the warning, since any other text may be a password
        // typed into the wrong field.
        if (account) {
            m_warn("account " + name + ": " + lockText);
        }
        return lockedAnswer(rules.lockFor);
    }
    // The token itself goes only into the cookie. The store gets its digest, and the CSRF token is
    // a second random value, so knowing one does not give the other.
    const std::string id = randomToken();
    Caller caller { account->name, account->role, randomToken(), tokenDigest(id), client };
    m_throttle.signedIn(name, request.client);
    m_pool.with([&](RecordStore& store) {
        // The session and its event are committed together, so there is no session without a trace
        // in the audit trail.
        SqlTransaction transaction(store.connection());
        AccountStore accounts(store.connection());
        accounts.addSession(caller.sessionDigest, caller.account, caller.csrf, nowText, client);
        accounts.addEvent({ nowText, name, "sign-in", client, {}, {} });
        transaction.commit();
        return true;
    });
    HttpResponse response = sessionAnswer(caller);
    response.headers.emplace_back("Set-Cookie", sessionCookie(id, false));
    response.loggedCaller = "account:" + caller.account;
    return response;
}

HttpResponse WorkbenchService::sessionAnswer(const Caller& caller)
{
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(m_settings.sessionIdle);
    return jsonResponse(200,
                        { { "name", caller.account },
                          { "role", caller.role },
                          { "csrf", caller.csrf },
                          { "idleMinutes", roundedUp<std::chrono::minutes>(idle) },
                          { "idleSeconds", idle.count() } });
}

HttpResponse WorkbenchService::signOut(const HttpRequest&, const Caller& caller)
{
    m_pool.with([&](RecordStore& store) {
        AccountStore accounts(store.connection());
        // Only the session that made the request ends. Other sessions of the same account go on.
        accounts.removeSession(caller.sessionDigest);
        accounts.addEvent({ recordTime(), caller.account, "sign-out", caller.client, {}, {} });
        return true;
    });
    HttpResponse response = noContent();
    response.headers.emplace_back("Set-Cookie", sessionCookie("", true));
    return response;
}

HttpResponse WorkbenchService::returnReasons()
{
    json reasons = json::array();
    for (const auto& reason : m_settings.returnReasons) {
        reasons.push_back({ { "code", reason.code }, { "display", reason.display } });
    }
    return jsonResponse(200, reasons);
}

HttpResponse WorkbenchService::queue(const HttpRequest& request)
{
    const auto limit = wholeNumber(request.queryValue("limit"), kDefaultQueuePage, kLargestQueuePage);
    if (!limit) {
        return errorResponse(400, "limit must be a whole number 1 ... " + std::to_string(kLargestQueuePage));
    }
    QueuePage page = m_pool.with([&](RecordStore& store) {
        // The limit bounds the rows, and the time passed along is the moment at which the queue is
        // read.
        return QueueStore(store.connection()).queue(m_settings.reviewThreshold, *limit, recordTime());
    });
    // A row is bounded whatever the prescription: the summary kept with the record, and the
    // texts callers gave cut short. The opened record has them whole.
    const auto name = [](const std::string& text) {
        return textOrNull(clipped(text, kSummaryNameBytes));
    };
    json items = json::array();
    for (auto& item : page.items) {
        json summary = json::parse(item.summary, nullptr, false);
        // A summary that is missing or cannot be parsed is replaced by an empty object. The row
        // then shows zeros and empty lists, and the rest of the page is not lost with it.
        if (!summary.is_object()) {
            summary = json::object();
        }
        if (item.appeal) {
            item.appeal->reason = clipped(item.appeal->reason, kSummaryTextBytes);
            item.appeal->prescriber = clipped(item.appeal->prescriber, kSummaryNameBytes);
        }
        items.push_back({ { "id", item.id },
                          { "at", item.at },
                          { "queuedAt", item.queuedAt },
                          { "patientId", name(item.patientId) },
                          { "prescriber", name(item.prescriber) },
                          { "department", name(item.department) },
                          { "prescriptionId", name(item.prescriptionId) },
                          { "status", item.status },
                          { "appeal", appealJson(item.appeal) },
                          { "severity", item.level },
                          { "grade", gradeOfLevel(item.level) },
                          { "lineCount", summary.value("lineCount", 0) },
                          { "lines", summary.value("lines", json::array()) },
                          { "findingCount", summary.value("findingCount", 0) },
                          { "counts", summary.value("counts", json::array()) },
                          { "findings", summary.value("findings", json::array()) },
                          { "heldBy", holdJson(item.hold) } });
    }
    return jsonResponse(
        200,
        { { "waiting", page.waiting }, { "threshold", gradeOfLevel(m_settings.reviewThreshold) }, { "items", items } });
}

HttpResponse WorkbenchService::hold(const std::string& recordId, const Caller& caller)
{
    const auto now = Clock::now();
    const QueueResult result = m_pool.with([&](RecordStore& store) {
        // Both times come from the same `now`, so a hold lasts exactly holdFor. It ends by itself
        // if the pharmacist leaves without releasing it.
        return QueueStore(store.connection())
            .hold(recordId, caller.account, recordTime(now + m_settings.holdFor), recordTime(now));
    });
    switch (result.outcome) {
    case QueueOutcome::Done:
        return jsonResponse(200, { { "heldBy", caller.account }, { "until", result.hold->until } });
    case QueueOutcome::HeldByOther:
        return jsonResponse(
            409, { { "error", result.hold->account + " 正在审核此处方" }, { "heldBy", holdJson(result.hold) } });
    case QueueOutcome::UnknownRecord:
        return errorResponse(404, "没有此处方的记录：" + recordId);
    default:
        // The status goes with the conflict, so the page can show how the prescription was
        // decided.
        return jsonResponse(409, { { "error", "此处方已有审核结论，不在待审队列中" }, { "status", result.status } });
    }
}

HttpResponse WorkbenchService::release(const std::string& recordId, const Caller& caller)
{
    m_pool.with([&](RecordStore& store) {
        // The account is passed along so that a hold is released in the name of its caller. The
        // answer is 204 whatever the store found, which makes repeating the request harmless.
        QueueStore(store.connection()).release(recordId, caller.account);
        return true;
    });
    return noContent();
}

HttpResponse WorkbenchService::record(const std::string& recordId, const HttpRequest& request)
{
    const auto offset = wholeNumber(request.queryValue("offset"), 0, std::numeric_limits<std::size_t>::max());
    const auto limit = wholeNumber(request.queryValue("limit"), kDefaultFindingsPage, kLargestFindingsPage);
    if (!offset || !limit) {
        return errorResponse(
            400, "offset must be a whole number, limit one of 1 ... " + std::to_string(kLargestFindingsPage));
    }
    const auto now = recordTime();
    std::optional<Hold> hold;
    auto found = m_pool.with([&](RecordStore& store) {
        auto stored = store.find(recordId);
        if (stored) {
            // The hold is read with the same borrowed store as the record and only if the record
            // exists, so an unknown id costs one query.
            hold = QueueStore(store.connection()).holdOf(recordId, now);
        }
        return stored;
    });
    if (!found) {
        return errorResponse(404, "没有此处方的记录：" + recordId);
    }
    // One page of the findings, with their detail reports: a prescription of many lines has
    // thousands, and their reports are long.
    std::vector<FindingRecord> all = std::move(found->review.findings);
    const std::size_t first = std::min(*offset, all.size());
    // With 120 findings, offset 100 and limit 50 the page runs from 100 to 120. The inner min
    // keeps the sum within the size, so it cannot overflow. An offset beyond the end gives an
    // empty page, not an error.
    const std::size_t end = std::min(all.size(), first + std::min(*limit, all.size() - first));
    // The details are requested while the findings from the very first to the end of the page are
    // in place, since they are indexed by position in the whole list. Only then are those before
    // the page erased, so that recordJson() writes the page alone.
    found->review.findings.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<std::string> details = m_details ? m_details(*found, first) : std::vector<std::string>();
    found->review.findings.erase(found->review.findings.begin(),
                                 found->review.findings.begin() + static_cast<std::ptrdiff_t>(first));
    json answer = recordJson(*found);
    for (std::size_t i = 0; i < answer["findings"].size(); ++i) {
        json& finding = answer["findings"][i];
        // Positions count from 1 over the whole record, so they stay the same from page to page.
        finding["position"] = first + i + 1;
        finding["level"] = findingLevel(found->review.findings[i]);
        // A list of details that is shorter than the page, or empty because no source is
        // configured, gives empty texts.
        finding["detail"] = first + i < details.size() ? details[first + i] : std::string();
    }
    int level = kNoLevel;
    // The severity is taken over all findings and not over the page, so it does not change while
    // the user leafs through them.
    for (const auto& finding : all) {
        level = std::max(level, findingLevel(finding));
    }
    answer["findingCount"] = all.size();
    answer["findingsOffset"] = first;
    // Null marks the last page; otherwise this is the offset to ask for next.
    answer["nextOffset"] = end < all.size() ? json(end) : json(nullptr);
    answer["severity"] = level;
    answer["grade"] = gradeOfLevel(level);
    answer["lines"] = linesOf(found->review.input);
    answer["heldBy"] = holdJson(hold);
    answer["appeal"]
        = appealJson(found->appeals.empty() ? std::nullopt : std::optional<AppealRecord>(found->appeals.back()));
    return jsonResponse(200, answer);
}

HttpResponse WorkbenchService::decision(const std::string& recordId, const HttpRequest& request, const Caller& caller)
{
    const nlohmann::json given = nlohmann::json::parse(request.body, nullptr, false);
    if (!given.is_object()) {
        return errorResponse(400, "决定须为 JSON 对象：{\"verdict\", \"reason\", \"comment\"}");
    }
    const auto textOf = [&](const char* key) {
        const auto found = given.find(key);
        return found != given.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    for (const auto& [key, value] : given.items()) {
        // Unknown keys are refused and not ignored: with a misspelt "coment" the pharmacist's note
        // would be lost without a word. Null is accepted and read as an empty text.
        if ((key != "verdict" && key != "reason" && key != "comment") || !(value.is_string() || value.is_null())) {
            return errorResponse(400, "决定中有不认识的项或项不是文本：\"" + key + "\"");
        }
    }
    DecisionRecord decision;
    decision.verdict = textOf("verdict");
    decision.comment = textOf("comment");
    const std::string reason = textOf("reason");
    static const std::set<std::string> kVerdicts = { "通过", "退回", "双签通过" };
    if (!kVerdicts.contains(decision.verdict)) {
        return errorResponse(400, "审核结论须为 通过、退回 或 双签通过");
    }
    if (decision.verdict == "退回") {
        // The reason may come as its code or as its display text. The display text is what gets
        // recorded, so a record stays readable if the configured list changes later.
        const auto listed
            = std::find_if(m_settings.returnReasons.begin(), m_settings.returnReasons.end(),
                           [&](const ListedReason& r) { return r.code == reason || r.display == reason; });
        if (listed == m_settings.returnReasons.end()) {
            return errorResponse(400, "退回须选择退回理由");
        }
        if (listed->code == "other" && decision.comment.empty()) {
            return errorResponse(400, "退回理由为“" + listed->display + "”时须填写说明");
        }
        decision.reason = listed->display;
    } else {
        // Other verdicts need no reason, and one that is given is kept as it came.
        decision.reason = reason;
    }
    decision.id = newUuid();
    decision.at = recordTime();
    // The pharmacist is taken from the session and not from the body, where such a key would be
    // refused, so nobody can decide in another's name.
    decision.pharmacist = caller.account;
    decision.caller = "workbench";
    const QueueResult result = m_pool.with(
        [&](RecordStore& store) { return QueueStore(store.connection()).decide(recordId, decision, caller.client); });
    switch (result.outcome) {
    case QueueOutcome::Done:
        return jsonResponse(201,
                            { { "record", recordId },
                              { "decision", decision.id },
                              { "at", decision.at },
                              { "status", result.status } });
    case QueueOutcome::UnknownRecord:
        return errorResponse(404, "没有此处方的记录：" + recordId);
    case QueueOutcome::HeldByOther:
        return jsonResponse(
            409, { { "error", result.hold->account + " 正在审核此处方" }, { "heldBy", holdJson(result.hold) } });
    case QueueOutcome::NotAppealed:
        // Double signing is for appealed prescriptions only. The next case is the opposite: an
        // appealed one cannot be passed with the plain verdict.
        return jsonResponse(409, { { "error", "只有医生双签的处方才能双签通过" }, { "status", result.status } });
    case QueueOutcome::Appealed:
        return jsonResponse(409,
                            { { "error", "医生已双签此处方：请选择双签通过或退回" }, { "status", result.status } });
    default:
        return jsonResponse(409, { { "error", "此处方已有审核结论，不在待审队列中" }, { "status", result.status } });
    }
}

HttpResponse WorkbenchService::stats(const HttpRequest& request)
{
    return statsAnswer(request, m_pool);
}

std::int64_t WorkbenchService::passOverdue()
{
    // Without a configured timeout nothing is passed automatically, and prescriptions wait until
    // somebody decides.
    if (!m_settings.reviewTimeout) {
        return 0;
    }
    const auto now = Clock::now();
    const std::string reason
        = "超过 " + std::to_string(roundedUp<std::chrono::minutes>(*m_settings.reviewTimeout)) + " 分钟无人审核";
    return m_pool.with([&](RecordStore& store) {
        return QueueStore(store.connection())
            .passOverdue(recordTime(now - *m_settings.reviewTimeout), recordTime(now), reason);
    });
}

void WorkbenchService::sweep()
{
    bool failing = false;
    std::unique_lock lock(m_sweepMutex);
    // wait_for gives the value of the condition: false after a full interval, which starts a
    // sweep, and true when the service stops, which ends the thread. The first sweep comes one
    // interval after the start.
    while (!m_sweepWake.wait_for(lock, m_settings.sweepEvery, [&] { return m_stopping; })) {
        // The mutex is free during the store work, so the destructor can set the flag meanwhile.
        // It is taken again before the condition is next tested.
        lock.unlock();
        try {
            const std::int64_t passed = passOverdue();
            if (passed > 0) {
                m_warn(std::to_string(passed) + " prescriptions nobody decided in time were passed (超时通过)");
            }
            m_pool.with([&](RecordStore& store) {
                return AccountStore(store.connection())
                    .removeSessionsIdleSince(recordTime(Clock::now() - m_settings.sessionIdle));
            });
            failing = false;
        } catch (const StoreError& e) {
            // An outage is reported once, at the first sweep that fails. A sweep that succeeds
            // resets the flag, so the next outage is reported again.
            if (!failing) {
                m_warn(std::string("the workbench's sweep cannot reach the record store: ") + e.what());
            }
            failing = true;
        }
        lock.lock();
    }
}

} // namespace pylo::serve
