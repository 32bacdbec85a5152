/*
 * Runs drug reviews, drug searches and CDS Hooks calls on a loaded reference database and turns
 * the outcome, most failures included, into an Answer. A review request is parsed, held against
 * the request limits, run on a borrowed connection, held against the time and size limits, and
 * last given to the record service when there is one. A call that needs the data takes its own
 * shared pointer from current() and keeps it while it works, so reload() can replace m_current
 * meanwhile. Separate mutexes guard the reload, that pointer, the last reload's outcome and the
 * error log, so a slow load does not hold up reviews.
 */
#include "ReviewService.h"

#include "CdsCards.h"
#include "CdsFeedback.h"
#include "CdsRequest.h"
#include "DemoData.h"
#include "FindingDetailText.h"
#include "RecordService.h"
#include "ReviewFailure.h"
#include "ReviewJson.h"
#include "ReviewRecordOf.h"
#include "ReviewRequest.h"
#include "SearchJson.h"
#include "data/DataError.h"
#include "data/ErrorLog.h"
#include "engine/ReviewBuilder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <stdexcept>
#include <tuple>

namespace pylo::serve {

namespace {

using json = nlohmann::ordered_json;

// cdsDiscovery() lists these ids and cdsService() matches a call against them, so both have to use
// the same constants.
constexpr const char* kOrderSignService = "pylo-order-sign";
constexpr const char* kOrderSelectService = "pylo-order-select";
// The most rows one search may ask for.
constexpr std::size_t kMaxSearchLimit = 10000;

std::string dumped(const json& value)
{
    // The default handler of nlohmann throws on text that is not UTF-8, and a message here can
    // quote the caller's own bytes; replacing them keeps the answer from failing while it is
    // written.
    return value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
std::string withoutExceptionTag(const std::string& message)
{
    const auto end = message.find("] ");
    return message.starts_with("[json.exception.") && end != std::string::npos ? message.substr(end + 2) : message;
}

std::optional<std::size_t> searchLimit(const std::string& text)
{
    std::size_t limit = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
    // from_chars takes no leading blank or sign and stops at the first character that is not a
    // digit, so "20x" parses as 20 but leaves `end` short of the text's end and is refused.
    // "10000" passes, and so does "0"; "10001" is over the maximum.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || limit > kMaxSearchLimit) {
        return std::nullopt;
    }
    return limit;
}

} // namespace

Answer errorAnswer(int status, const std::string& message)
{
    return { status, dumped({ { "error", message } }) };
}

// The reference is loaded from m_settings, not from the parameter, which has been moved from by
// then. This needs m_settings declared before m_current in the class, since members are
// initialised in that order.
ReviewService::ReviewService(ServiceSettings settings)
    : m_settings(std::move(settings))
    , m_current(std::make_shared<const LoadedReference>(m_settings.databasePath, m_settings.connections))
{
}

// The lock covers only the copy of the pointer. The copy keeps its data alive after a reload has
// swapped in another, until the last call using it lets go, so a call should take it once and use
// that one throughout.
std::shared_ptr<const LoadedReference> ReviewService::current() const
{
    const std::lock_guard lock(m_currentMutex);
    return m_current;
}

void ReviewService::logError(const std::string& message)
{
    // Keeps the writes to the log one at a time. `warn` is called with the lock still held, so it
    // must not lead back into logError(), which would wait for itself.
    const std::lock_guard lock(m_logMutex);
    if (data::appendErrorLog(message, m_settings.errorLogPath) != data::ErrorLogOutcome::Written && m_settings.warn) {
        m_settings.warn("the error log " + m_settings.errorLogPath
                        + " could not be written; the error was: " + message);
    }
}

// Checks the fixed limits of the desktop program first, then the configured number of drugs, then
// the length of the texts; the first one exceeded decides the answer. Too many drugs give 422, too
// long a text 400. With the default of 200, 150 prescription and 60 history drugs make 210 and are
// refused, though each list alone would pass.
std::optional<Answer> ReviewService::refusedByLimits(const screen::GroupRequest& request) const
{
    const RequestLimits& limits = m_settings.limits;
    const std::size_t drugs = request.input.prescription.size() + request.input.history.size();
    if (screen::exceedsReviewLimits(request)) {
        return errorAnswer(422, screen::kTooManyDrugs); // the desktop program's own limits and words
    }
    if (drugs > limits.maxDrugs) {
        return errorAnswer(
            422,
            std::string(screen::kTooManyDrugs) + " (this service reviews at most " + std::to_string(limits.maxDrugs)
                + " prescription and history drugs together in one request, not " + std::to_string(drugs) + ")");
    }
    const auto longest = [](const std::vector<std::string>& texts) {
        std::size_t bytes = 0;
        for (const auto& text : texts) {
            bytes = std::max(bytes, text.size());
        }
        return bytes;
    };
    // Lengths are in bytes, not characters: a name of 100 Chinese characters takes 300 bytes in
    // UTF-8 and is over the default 256. An empty list counts as 0.
    const std::size_t bytes = std::max({ longest(request.input.prescriptionNames), longest(request.input.historyNames),
                                         longest(request.input.otherReactionTexts) });
    if (bytes > limits.maxNameBytes) {
        return errorAnswer(400,
                           "a drug name or reaction text of " + std::to_string(bytes) + " bytes is longer than the "
                               + std::to_string(limits.maxNameBytes) + " bytes this service accepts");
    }
    return std::nullopt;
}

// Judges a review that has already run: it does not interrupt a long one, but replaces its answer.
std::optional<Answer> ReviewService::overLimits(std::chrono::steady_clock::duration taken,
                                                std::size_t answerBytes) const
{
    const RequestLimits& limits = m_settings.limits;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(taken).count();
    // Compares the exact duration, while the message gives whole milliseconds rounded down: 5000.4
    // ms is over a limit of 5000 and is reported as 5000 ms.
    if (taken > std::chrono::milliseconds(limits.reviewMilliseconds)) {
        return errorAnswer(503,
                           "the review took " + std::to_string(milliseconds) + " ms, longer than the "
                               + std::to_string(limits.reviewMilliseconds)
                               + " ms this service allows; review fewer drugs at once");
    }
    if (answerBytes > limits.maxAnswerBytes) {
        return errorAnswer(503,
                           "the answer would be " + std::to_string(answerBytes) + " bytes, more than the "
                               + std::to_string(limits.maxAnswerBytes)
                               + " bytes this service sends; review fewer drugs at once");
    }
    return std::nullopt;
}

// Call it only with m_settings.records set, and only for an answer that is otherwise ready to
// send, since the record is handed over here.
Answer ReviewService::recorded(Answer answer, ReviewRecord record)
{
    // Copied first, because the record is moved into keep() and its id is still needed for the
    // header.
    const std::string id = record.id;
    switch (m_settings.records->keep(std::move(record))) {
    case RecordService::Kept::Queued:
        answer.headers.emplace_back(kRecordIdHeader, id);
        return answer;
    case RecordService::Kept::Lost:
        return answer; // no id: the record will not be found
    case RecordService::Kept::Refused:
        break;
    }
    // The finished review is dropped and the caller gets this error in its place, so no result
    // goes out that had to be recorded and was not.
    return errorAnswer(503,
                       "the review cannot be recorded now (the record store is unavailable and "
                       "its queue is full); this service must record every review; try again later");
}

// The common course of group() and single(): `run` does the review on the borrowed session, and
// `recordOf` makes the record, called only after a review without error and only when records are
// kept. Both are called before this returns, so they may capture the caller's locals by reference.
template<typename Run>
Answer
ReviewService::review(const LoadedReference& reference, Run run,
                      const std::function<ReviewRecord(const engine::Review&, std::chrono::microseconds)>& recordOf)
{
    try {
        auto lease = reference.borrow();
        // Started after borrow(), so the wait for a connection is left out; writing the JSON is
        // counted, as the time is taken after it.
        const auto started = std::chrono::steady_clock::now();
        const engine::Review result = run(lease.session());
        std::string body = screen::reviewToJson(result, true) + "\n";
        const auto taken = std::chrono::steady_clock::now() - started;
        // Comes before the record is made, so a review whose answer is withheld for its time or
        // size leaves no record.
        if (auto over = overLimits(taken, body.size())) {
            return *over;
        }
        // The review's own JSON goes out with the 500, not an errorAnswer(), and nothing is
        // recorded.
        if (result.error) {
            logError(*result.error);
            return { 500, std::move(body) };
        }
        if (m_settings.records) {
            return recorded({ 200, std::move(body) },
                            recordOf(result, std::chrono::duration_cast<std::chrono::microseconds>(taken)));
        }
        return { 200, std::move(body) };
    } catch (const data::DataError& e) {
        logError(e.what());
        return errorAnswer(500, e.what());
    } catch (const std::exception&) {
        // The handler for DataError stands before this one because handlers are tried in order and
        // this one takes any std::exception. The exception is passed on whole, so its type can
        // still decide the answer.
        return answerOfReviewFailure(std::current_exception(),
                                     [this](const std::string& message) { logError(message); });
    }
}

Answer ReviewService::group(const std::string& body, const std::string& caller)
{
    std::string problem;
    auto request = screen::parseGroupRequest(body, problem);
    if (!request) {
        return errorAnswer(400, problem);
    }
    if (auto refused = refusedByLimits(*request)) {
        return *refused;
    }
    // Held here until review() has returned, because the record takes its facts from the same data
    // the review ran on, even if a reload comes in between.
    const auto reference = current();
    return review(
        *reference,
        [&](screen::ScreeningSession& session) {
            // Needs the database, so it waits until a session is borrowed. It works on the request
            // itself, and the record below is made from that same request afterwards. A problem is
            // thrown, as this callback can only return a Review.
            if (auto missing = session.fillMissingNames(*request)) {
                throw ReviewInputError(*missing);
            }
            return engine::GroupCheck(session.data(), request->input, request->docLevel);
        },
        [&](const engine::Review& result, std::chrono::microseconds taken) {
            const RecordContext context { "/v1/reviews/group", caller, {}, {}, request->context };
            return reviewRecordOf(context, recordedInput(request->input), request->docLevel, result, reference->facts(),
                                  m_settings.version, taken);
        });
}

Answer ReviewService::single(const std::string& body, const std::string& caller)
{
    std::string problem;
    auto request = screen::parseSingleRequestJson(body, problem);
    if (!request) {
        return errorAnswer(400, problem);
    }
    // A name is optional here, so only one that was given is measured; one found in the dictionary
    // is not.
    if (request->drugName && request->drugName->size() > m_settings.limits.maxNameBytes) {
        return errorAnswer(400,
                           "drugname of " + std::to_string(request->drugName->size()) + " bytes is longer than the "
                               + std::to_string(m_settings.limits.maxNameBytes) + " bytes this service accepts");
    }
    const auto reference = current();
    // Shared by the two callbacks: the first sets it and the second puts it in the record, which
    // works because review() calls them in that order.
    std::string name;
    return review(
        *reference,
        [&](screen::ScreeningSession& session) {
            if (request->drugName) {
                name = *request->drugName;
            } else if (auto found = session.database().firstDrugName(request->drugCode, "C")) {
                name = *found;
            } else {
                throw ReviewInputError("drug code " + std::to_string(request->drugCode)
                                       + " has no name of kind C in the drug-name dictionary; give its \"drugname\"");
            }
            return engine::Single(session.data(), request->drugCode, name, request->docLevel);
        },
        [&](const engine::Review& result, std::chrono::microseconds taken) {
            const RecordContext context { "/v1/reviews/single", caller, {}, {}, request->context };
            // findingDetails() gives this object back to parseSingleRequestJson() to run the
            // review again, so its keys must stay ones that parser reads. The name is stored even
            // when the caller gave none.
            const json input = { { "drugcode1", request->drugCode }, { "drugname", name } };
            return reviewRecordOf(context, input, request->docLevel, result, reference->facts(), m_settings.version,
                                  taken);
        });
}

std::vector<std::string> ReviewService::findingDetails(const StoredRecord& stored, std::size_t first)
{
    const ReviewRecord& recorded = stored.review;
    // One empty text for each recorded finding, so each early return below still gives a list that
    // lines up with the findings.
    std::vector<std::string> details(recorded.findings.size());
    // With exceptions turned off, text that is not JSON gives a discarded value, which is no
    // object and so ends in the same return.
    json input = json::parse(recorded.input, nullptr, false);
    if (!input.is_object()) {
        return details;
    }
    // The record keeps the level apart from the input, but the parsers expect it within the
    // request, so it is put back before they read it.
    input["docLevel"] = recorded.docLevel;
    const bool single = recorded.route == "/v1/reviews/single";
    std::string problem;
    // Only the single route uses the other parser; the records of CDS calls hold a group input as
    // well and are run again as a group review. At most one of `group` and `one` is set.
    const auto group = single ? std::nullopt : screen::parseGroupRequest(input.dump(), problem);
    const auto one = single ? screen::parseSingleRequestJson(input.dump(), problem) : std::nullopt;
    if (!group && !one) {
        return details;
    }
    const auto reference = current();
    try {
        auto lease = reference->borrow();
        const engine::Review review = group
            ? engine::GroupCheck(lease.session().data(), group->input, group->docLevel)
            : engine::Single(lease.session().data(), one->drugCode, one->drugName.value_or(""), one->docLevel);
        if (review.error) {
            return details;
        }
        std::vector<std::string> panels;
        // Built only for its findings and panels, so the context, the input and the time are left
        // empty. panels[j] belongs to again.findings[j], which the lookup below relies on.
        const ReviewRecord again
            = reviewRecordOf({}, {}, review.iDocLevel, review, reference->facts(), m_settings.version, {}, &panels);
        // Each recorded finding takes the first finding of the run not taken yet with its kind, rule and drugs.
        std::map<std::tuple<std::string, std::string, std::string>, std::deque<std::size_t>> unused;
        // Places are queued in the order of the run: if findings 1 and 4 share kind, rule and
        // drugs, their queue is 1, 4, and the first such recorded finding gets 1, the second 4.
        for (std::size_t j = 0; j < again.findings.size(); ++j) {
            const FindingRecord& match = again.findings[j];
            unused[{ match.kind, match.rule, match.drugs }].push_back(j);
        }
        for (std::size_t i = 0; i < recorded.findings.size(); ++i) {
            const FindingRecord& finding = recorded.findings[i];
            auto& matches = unused[{ finding.kind, finding.rule, finding.drugs }];
            if (matches.empty()) {
                continue;
            }
            // A finding before `first` gets no text but still uses up its match below. Otherwise a
            // later finding with the same key would get another report depending on the page asked
            // for.
            if (i >= first) {
                details[i] = findingDetailText(review, panels[matches.front()], lease.session().database());
            }
            matches.pop_front();
        }
    } catch (const data::DataError& e) {
        // The texts made before the failure are kept and the rest stay empty.
        logError(e.what());
    }
    return details;
}

// Checks the text, kind, mode and limit in that order and reports the first that is wrong. The
// search goes to the dictionary of the loaded reference without a borrow(), unlike a review.
Answer ReviewService::drugs(const SearchQuery& query)
{
    if (!query.text) {
        return errorAnswer(400, "the search needs its text: q=TEXT");
    }
    data::SearchRequest request;
    if (query.kind == "pinyin" || query.kind == "chinese" || query.kind == "english") {
        request.kind = query.kind == "chinese" ? data::InputKind::Chinese
            : query.kind == "english"          ? data::InputKind::English
                                               : data::InputKind::Pinyin;
    } else {
        return errorAnswer(400, "kind must be pinyin, chinese or english, not \"" + query.kind + "\"");
    }
    if (query.mode != "prefix" && query.mode != "contains") {
        return errorAnswer(400, "mode must be prefix or contains, not \"" + query.mode + "\"");
    }
    const auto limit = searchLimit(query.limit);
    if (!limit) {
        return errorAnswer(400,
                           "limit must be a whole number 0 ... " + std::to_string(kMaxSearchLimit) + ", not \""
                               + query.limit + "\"");
    }
    request.mode = query.mode == "contains" ? data::FindMode::Contains : data::FindMode::Prefix;
    // The index follows from the kind of input alone, so it is set for a "contains" search too.
    request.index = data::prefixIndexOf(request.kind);
    request.text = *query.text;
    const auto reference = current();
    return { 200, screen::searchToJson(reference->dictionary(), request, *limit) + "\n" };
}

bool ReviewService::servesDemoData() const
{
    // Tests the digest of the data loaded now, so the answer can change with a reload; info() uses
    // the same test for "demoData".
    return isDemoData(current()->facts().sha256, m_settings.demoSha256);
}

Answer ReviewService::info()
{
    const auto reference = current();
    const DatabaseFacts& facts = reference->facts();
    json counts = json::object();
    for (const auto& [table, rows] : facts.rowCounts) {
        counts[table] = rows;
    }
    // An ordered_json keeps its keys in the order they were added, so "lastReload" gets its place
    // here as null and keeps it when it is filled in below.
    json answer = { { "database", facts.path }, { "size", facts.size },         { "modified", facts.modified },
                    { "rowCounts", counts },    { "loadedAt", facts.loadedAt }, { "version", m_settings.version },
                    { "lastReload", nullptr } };
    answer["sha256"] = facts.sha256;
    answer["demoData"] = isDemoData(facts.sha256, m_settings.demoSha256);
    answer["records"] = m_settings.records ? m_settings.records->info() : json(nullptr);
    {
        const std::lock_guard lock(m_lastReloadMutex);
        if (!m_lastReload.empty()) {
            // Cannot meet broken text: reload() is the only writer and stores what it dumped from
            // a JSON object. The lock keeps that write from happening during this read.
            answer["lastReload"] = json::parse(m_lastReload);
        }
    }
    return { 200, dumped(answer) };
}

std::string ReviewService::health() const
{
    return m_settings.records ? m_settings.records->health() : "ready";
}

Answer ReviewService::reload()
{
    // Held through the whole load, so a second reload waits and then loads the file again itself.
    const std::lock_guard lock(m_reloadMutex);
    json outcome = { { "at", utcNow() } };
    Answer answer;
    try {
        // Loads before taking m_currentMutex, so other calls go on with the old data for as long
        // as it takes. If the constructor throws, the swap is never reached and m_current stays as
        // it was.
        auto loaded = std::make_shared<const LoadedReference>(m_settings.databasePath, m_settings.connections);
        {
            const std::lock_guard swap(m_currentMutex);
            m_current = std::move(loaded);
        }
        outcome["loaded"] = true;
        outcome["error"] = nullptr;
        answer.status = 200;
    } catch (const std::exception& e) {
        outcome["loaded"] = false;
        outcome["error"] = e.what();
        answer.status = 500;
    }
    {
        const std::lock_guard keep(m_lastReloadMutex);
        // Stored as one compact line for info() to parse; the caller gets the indented form of the
        // same outcome. The error text may hold bytes that are not UTF-8, hence the replacing
        // handler here too.
        m_lastReload = outcome.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    answer.body = dumped(outcome);
    return answer;
}

Answer ReviewService::cdsDiscovery()
{
    const json services = json::array({
        { { "hook", "order-sign" },
          { "id", kOrderSignService },
          { "title", "Pylo 处方审查（签署医嘱）" },
          { "description",
            "Reviews the draft medication orders with the patient's current medications and adverse-reaction "
            "history: drug-drug and drug-food interactions and adverse reactions." },
          { "prefetch", cdsPrefetchTemplates() } },
        { { "hook", "order-select" },
          { "id", kOrderSelectService },
          { "title", "Pylo 处方审查（选择医嘱）" },
          { "description",
            "Reviews the selected medication orders with the other draft orders, the patient's current "
            "medications and adverse-reaction history." },
          { "prefetch", cdsPrefetchTemplates() } },
    });
    return { 200, dumped({ { "services", services } }) };
}

// Does not go through review(), because the cards need the borrowed database and, when records are
// kept, fields from the record before they can be written out. The id in the path decides which
// hook the call is read as.
Answer ReviewService::cdsService(const std::string& id, const std::string& body, const std::string& caller)
{
    std::string hook;
    if (id == kOrderSignService) {
        hook = "order-sign";
    } else if (id == kOrderSelectService) {
        hook = "order-select";
    } else {
        return errorAnswer(404, "no CDS service \"" + id + "\"");
    }
    nlohmann::json call;
    try {
        call = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        return errorAnswer(400, "the input is not valid JSON: " + withoutExceptionTag(e.what()));
    }
    const auto reference = current();
    CdsReview read;
    try {
        // Done before a connection is borrowed, so a wait for patient data from the FHIR server
        // does not keep one from other reviews.
        read = readCdsReview(call, hook, m_settings.codeSystem, *reference, cdsFetchOf(call, m_settings.fhir, caller));
    } catch (const CdsInputError& e) {
        return errorAnswer(400, e.what());
    } catch (const CdsDataMissing& e) {
        // 412 is the status CDS Hooks provides for a service that could not get the patient data
        // it needs.
        return errorAnswer(412, e.what());
    }
    // The level comes from the settings, as a CDS call is not asked for one.
    const screen::GroupRequest request = groupRequestOf(read, m_settings.cdsDocLevel);
    if (auto refused = refusedByLimits(request)) {
        return *refused;
    }
    try {
        auto lease = reference->borrow();
        const auto started = std::chrono::steady_clock::now();
        const engine::Review result = engine::GroupCheck(lease.session().data(), request.input, request.docLevel);
        if (result.error) {
            logError(*result.error);
            return errorAnswer(500, *result.error);
        }
        std::vector<std::string> origins;
        // `origins` is filled along with the cards and is used below to tie the feedback fields to
        // them.
        json cards = cardsOf(read, result, lease.session().database(), &origins);
        std::optional<ReviewRecord> record;
        if (m_settings.records) {
            // The time for the record ends here, with the cards built; the limit below is measured
            // anew and also counts making the record and writing the answer.
            const auto taken
                = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
            const nlohmann::json& context = call["context"];
            RecordContext recordContext {
                "/cds-services/" + id, caller, context.value("patientId", std::string()), {}, {}
            };
            // A call without an encounter, or with one that is not a string, is still recorded,
            // just without that id.
            if (const auto encounter = context.find("encounterId");
                encounter != context.end() && encounter->is_string()) {
                recordContext.encounterId = encounter->get<std::string>();
            }
            std::vector<std::string> panels;
            record = reviewRecordOf(recordContext, recordedInput(request.input), request.docLevel, result,
                                    reference->facts(), m_settings.version, taken, &panels);
            // Changes the cards, so it has to come after the record is made and before the cards
            // are dumped.
            addFeedbackFields(cards, origins, read, result, panels, *record,
                              m_settings.records->settings().overrideReasons);
        }
        std::string answerBody = dumped({ { "cards", cards } });
        if (auto over = overLimits(std::chrono::steady_clock::now() - started, answerBody.size())) {
            return *over;
        }
        // Reached only when the answer is within the limits, so a call refused for its time or
        // size is not recorded, as in review().
        if (record) {
            return recorded({ 200, std::move(answerBody) }, std::move(*record));
        }
        return { 200, std::move(answerBody) };
    } catch (const data::DataError& e) {
        logError(e.what());
        return errorAnswer(500, e.what());
    } catch (const std::exception&) {
        return answerOfReviewFailure(std::current_exception(),
                                     [this](const std::string& message) { logError(message); });
    }
}

} // namespace pylo::serve
