#pragma once

#include "HttpServer.h"
#include "SignInThrottle.h"
#include "StaticFiles.h"
#include "StorePool.h"
#include "WorkbenchSettings.h"
#include "WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace pylo::serve {

struct Session;

// The texts of the detail reports of a record's findings, in the order of its findings; "" where
// a finding has none, and for those before the index given.
using FindingDetails = std::function<std::vector<std::string>(const StoredRecord&, std::size_t)>;

// The pharmacists' workbench: its page (the files of the web root under /workbench/) and its API
// under /v1/workbench/, with accounts, sessions, the queue, holds, decisions and the auditors'
// statistics. Signed-in browsers use it; the tokens of the other routes do not open it.
// Every call may come from any thread.
class WorkbenchService
{
public:
    // `open` opens a connection to the record store; `connections` may be open at once.
    // `warn` takes notes for the operator.
    WorkbenchService(std::function<std::unique_ptr<RecordStore>()> open, std::size_t connections,
                     WorkbenchSettings settings, FindingDetails details, std::function<void(const std::string&)> warn);
    ~WorkbenchService();
    WorkbenchService(const WorkbenchService&) = delete;
    WorkbenchService& operator=(const WorkbenchService&) = delete;

    const WorkbenchSettings& settings() const { return m_settings; }

    // Whether the path is the workbench's: /workbench, /workbench/..., /v1/workbench/...
    static bool owns(const std::string& path);
    // The answer to a request for one of its paths.
    HttpResponse answer(const HttpRequest& request);
    // Decides from its head how a sign-in is answered: refused at once when its client address
    // tried too often, else on the sign-ins' own threads.
    void inspectSignIn(const HttpRequest& head, HeadDecision& decision);

    // Passes the prescriptions nobody decided within the review timeout; returns how many.
    // Called by the service's own sweep; public for tests.
    std::int64_t passOverdue();

private:
    struct Caller; // the signed-in account of a request
    HttpResponse api(const HttpRequest& request);
    // A request of a signed-in account to the API path `rest` (after /v1/workbench/).
    HttpResponse route(const HttpRequest& request, const std::string& rest, const Caller& caller);
    HttpResponse signIn(const HttpRequest& request);
    HttpResponse sessionAnswer(const Caller& caller);
    HttpResponse signOut(const HttpRequest& request, const Caller& caller);
    HttpResponse queue(const HttpRequest& request);
    HttpResponse hold(const std::string& recordId, const Caller& caller);
    HttpResponse release(const std::string& recordId, const Caller& caller);
    // The record with one page of its findings (?offset=&limit=).
    HttpResponse record(const std::string& recordId, const HttpRequest& request);
    HttpResponse decision(const std::string& recordId, const HttpRequest& request, const Caller& caller);
    HttpResponse returnReasons();
    HttpResponse stats(const HttpRequest& request);

    // The signed-in account of the request, or the refusal (401) when it has none.
    std::variant<Caller, HttpResponse> callerOf(const HttpRequest& request);
    // Whether the request comes from the service's own pages (Origin, when given).
    bool sameOrigin(const HttpRequest& request) const;
    std::string sessionCookie(const std::string& value, bool clear) const;
    void sweep();

    StorePool m_pool;
    WorkbenchSettings m_settings;
    FindingDetails m_details;
    std::function<void(const std::string&)> m_warn;
    StaticFiles m_files;
    std::mutex m_sweepMutex;
    std::condition_variable m_sweepWake;
    bool m_stopping = false;
    std::thread m_sweeper;
    SignInThrottle m_throttle;
    // Last: its queued sign-ins run before the rest goes.
    WorkerPool m_signIns;
};

// The headers every answer of the workbench carries: its Content-Security-Policy and the others
// that keep the page from being framed, sniffed or its address passed on.
void addWorkbenchHeaders(HttpResponse& response);

} // namespace pylo::serve
