/*
 * Serves HTTP/1.x, over plain TCP or TLS, on an asio event loop run by one or more threads, with a
 * separate pool for slow work. Each accepted socket becomes a connection with its own strand,
 * which goes round in a circle: wait for a request, read its head, let the handlers inspect it,
 * read the body, answer, wait again. Connections own themselves through the handlers that are
 * pending; the server keeps weak references, used to count them, to make room and to drain them
 * when it stops. The order of calls is useTls() if wanted, bind(), then serve(), which blocks
 * until stop() has taken effect.
 */
#include "HttpServer.h"

#include "data/AsciiCase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>

namespace pylo::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

namespace {

// Gives -1 for a character that is no hex digit, which decoded() uses as its test.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decoding; `plusIsSpace` for the query of a form-style URL.
std::string decoded(std::string_view text, bool plusIsSpace)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape that is cut short or has no hex digits is kept as it stands: "%41" becomes 4 *
        // 16 + 1 = 65, "A", while "100%" and "%zz" pass through unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            result += ' ';
        } else {
            result += text[i];
        }
    }
    return result;
}

// The path and query of an origin-form ("/a?b") or absolute-form ("http://host/a?b") target.
bool splitTarget(std::string_view target, HttpRequest& request)
{
    if (!target.starts_with('/')) {
        const auto scheme = target.find("://");
        if (scheme == std::string_view::npos) {
            return false;
        }
        const auto pathStart = target.find('/', scheme + 3);
        target = pathStart == std::string_view::npos ? std::string_view("/") : target.substr(pathStart);
    }
    const auto question = target.find('?');
    // The target is split first and decoded afterwards, so an encoded "%3F" or "%26" stays part of
    // a name or value instead of acting as a separator. A '+' stays a plus in the path and becomes
    // a space in the query.
    request.path = decoded(target.substr(0, question), false);
    if (question == std::string_view::npos) {
        return true;
    }
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        // Order and repeated names are kept. "a=1&&b&c=x=y" gives a with "1", b with an empty
        // value and c with "x=y": empty pairs are skipped, and only the first '=' separates.
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            request.query.emplace_back(decoded(pair.substr(0, equals), true),
                                       equals == std::string_view::npos ? std::string()
                                                                        : decoded(pair.substr(equals + 1), true));
        }
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return true;
}

// "1 MiB", "16 KiB" or "1000 bytes".
std::string sizeText(std::size_t bytes)
{
    constexpr std::size_t kKiB = 1024;
    if (bytes % (kKiB * kKiB) == 0 && bytes > 0) {
        return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
    }
    if (bytes % kKiB == 0 && bytes > 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowerCase(std::string_view text)
{
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

// The bytes of a connection: over the TCP socket itself, or over TLS on it.
class ConnectionStream
{
public:
    using executor_type = tcp::socket::executor_type;

    // With TLS the socket moves into the TLS stream and m_plain is left an empty shell, which is
    // why the socket must be reached through socket() and not through m_plain.
    ConnectionStream(tcp::socket socket, asio::ssl::context* tls)
        : m_plain(std::move(socket))
    {
        if (tls != nullptr) {
            m_tls.emplace(std::move(m_plain), *tls);
        }
    }

    executor_type get_executor() { return socket().get_executor(); }
    tcp::socket& socket() { return m_tls ? m_tls->next_layer() : m_plain; }
    bool secure() const { return m_tls.has_value(); }
    // To be called only when secure() is true: without TLS the optional is empty.
    asio::ssl::stream<tcp::socket>& tls() { return *m_tls; }

    // This and async_write_some, with get_executor, are what Beast's read and write functions ask
    // of a stream, so the same parsing and sending code serves both plain and TLS connections.
    template<typename Buffers, typename Handler> auto async_read_some(const Buffers& buffers, Handler&& handler)
    {
        if (m_tls) {
            return m_tls->async_read_some(buffers, std::forward<Handler>(handler));
        }
        return m_plain.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template<typename Buffers, typename Handler> auto async_write_some(const Buffers& buffers, Handler&& handler)
    {
        if (m_tls) {
            return m_tls->async_write_some(buffers, std::forward<Handler>(handler));
        }
        return m_plain.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    tcp::socket m_plain;
    std::optional<asio::ssl::stream<tcp::socket>> m_tls;
};

} // namespace

// Names are compared exactly. The server stores them in lower case, so `name` must be given in
// lower case too. A header sent several times yields one value for each, in the order received.
std::vector<std::string> HttpRequest::headerValues(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (key == name) {
            values.push_back(value);
        }
    }
    return values;
}

// The first value when the header was repeated; an absent header and an empty one both give "".
std::string HttpRequest::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

// Unlike header(), this tells an absent parameter (nullopt) from one with an empty value. The
// first of several equal names wins.
std::optional<std::string> HttpRequest::queryValue(const std::string& name) const
{
    for (const auto& [key, value] : query) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

class HttpServer::Impl
{
public:
    class Connection;

    // The work pool gets at least one thread even when the limits say 0, as slow answers and
    // admission checks would otherwise never run.
    Impl(HttpLimits limits, HttpHandlers handlers)
        : m_limits(std::move(limits))
        , m_handlers(std::move(handlers))
        , m_acceptor(m_io)
        , m_acceptRetry(m_io)
        , m_graceTimer(m_io)
        , m_drainTimer(m_io)
        , m_work(std::max(1u, m_limits.workThreads))
    {
    }

    std::optional<int> bind(const std::string& host, int port, std::string& problem);
    void serve();
    void stop();

    void accept();
    // Makes room for one more connection; false when none can be closed.
    bool makeRoom();
    // The whole 503 a connection gets when there is no room for it.
    std::string busyAnswer() const;

    HttpLimits m_limits;
    HttpHandlers m_handlers;
    std::shared_ptr<asio::ssl::context> m_tls; // set: HTTPS
    // Declared before the event loop: connections its queue still holds unregister when it is destroyed.
    std::mutex m_connectionsMutex;
    std::list<std::weak_ptr<Connection>> m_connections;
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_acceptRetry;
    asio::steady_timer m_graceTimer;
    asio::steady_timer m_drainTimer;
    // Declared after the event loop and so destroyed before it: the pool's jobs hold connections
    // and post their results to that loop.
    asio::thread_pool m_work;
    std::atomic<bool> m_stopping = false;
};

// One client connection. Every handler of it runs on its strand.
class HttpServer::Impl::Connection : public std::enable_shared_from_this<Connection>
{
public:
    // The phase decides two things: what an expired timer does (in Receiving it cancels the read
    // so that a 408 can be sent, otherwise it closes the connection) and whether the server may
    // close the connection to make room, which it may not while Answering.
    enum class Phase
    {
        Idle, // waiting for the first byte of a request
        Receiving, // a request is arriving
        Answering // a request is being answered or its answer sent
    };

    // The order of the members matters here: m_socket refers into m_stream, and m_timer takes the
    // stream's executor, the connection's strand, so that timer handlers never overlap with those
    // of the socket.
    Connection(Impl& server, tcp::socket socket)
        : m_server(server)
        , m_stream(std::move(socket), server.m_tls.get())
        , m_socket(m_stream.socket())
        , m_timer(m_stream.get_executor())
    {
    }

    void start(std::list<std::weak_ptr<Connection>>::iterator place)
    {
        // Kept before the first asynchronous step, because the destructor erases the list entry
        // through it.
        m_place = place;
        asio::dispatch(m_socket.get_executor(), [self = shared_from_this()] {
            ErrorCode ignored;
            self->m_socket.set_option(tcp::no_delay(true), ignored);
            const auto peer = self->m_socket.remote_endpoint(ignored);
            // A peer that has already gone has no address any more; the connection then goes on
            // with empty texts, and its first read or handshake finds out.
            self->m_client = ignored ? std::string() : peer.address().to_string();
            self->m_peer = ignored ? std::string() : self->m_client + ":" + std::to_string(peer.port());
            if (self->m_stream.secure()) {
                self->handshake();
            } else {
                self->waitForRequest();
            }
        });
    }

    ~Connection()
    {
        // Runs when the last handler holding the connection is gone, on whatever thread that
        // happens, so the list must be locked.
        const std::lock_guard lock(m_server.m_connectionsMutex);
        m_server.m_connections.erase(m_place);
        // The last connection gone while stopping: the grace period need not run out.
        if (m_server.m_stopping && m_server.m_connections.empty() && !m_server.m_io.stopped()) {
            // The timers are cancelled by a task on the event loop rather than from here, since
            // this may be a work thread. With both waits ended the loop runs out of work and
            // serve() can return.
            asio::post(m_server.m_io, [&server = m_server] {
                server.m_graceTimer.cancel();
                server.m_drainTimer.cancel();
            });
        }
    }

    // From any thread: closes the connection unless it is being answered (or `evenAnswering`).
    void closeFromOutside(bool evenAnswering)
    {
        // The phase is looked at again on the strand: between the caller's choice and this moment
        // the connection may have begun to answer, and then it stays open.
        asio::dispatch(m_socket.get_executor(), [self = shared_from_this(), evenAnswering] {
            if (evenAnswering || self->m_phase.load() != Phase::Answering) {
                self->close();
            }
        });
    }

    Phase phase() const { return m_phase.load(); }
    Clock::time_point phaseSince() const
    {
        const std::lock_guard lock(m_sinceMutex);
        return m_since;
    }

private:
    // Each call restarts the clock that phaseSince() reports and by which makeRoom() finds the
    // oldest connection.
    void setPhase(Phase phase)
    {
        m_phase = phase;
        const std::lock_guard lock(m_sinceMutex);
        m_since = Clock::now();
    }

    // Closing the socket ends its pending operations with an error; their handlers still run, and
    // m_closed tells them to do nothing further. Errors are ignored, as the peer may have closed
    // first.
    void close()
    {
        m_closed = true;
        m_timer.cancel();
        ErrorCode ignored;
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    // Arms the one timer of the connection; an expiry cancels what the socket is doing.
    void armTimer(std::chrono::milliseconds after)
    {
        m_timer.expires_after(after);
        // Setting a new expiry cancels the old wait, but a handler that was already queued still
        // arrives without an error. Its generation number is then out of date, so an old deadline
        // cannot hit the next step. An example: the idle wait is number 4, the request's deadline
        // number 5, and a late handler with 4 returns at once.
        m_timer.async_wait([self = shared_from_this(), generation = ++m_timerGeneration](ErrorCode ec) {
            if (ec || generation != self->m_timerGeneration || self->m_closed) {
                return;
            }
            self->m_timedOut = true;
            if (self->m_phase.load() == Phase::Receiving) {
                ErrorCode ignored;
                self->m_socket.cancel(ignored); // the read ends with operation_aborted and answers 408
            } else {
                self->close();
            }
        });
    }

    void disarmTimer()
    {
        // Counting up makes a handler that is already queued void, which cancel() alone cannot do.
        ++m_timerGeneration;
        m_timer.cancel();
    }

    // The TLS handshake is part of the first request's time.
    void handshake()
    {
        // As Receiving, a stalled handshake can be closed to make room, and its timeout cancels
        // the socket instead of closing the connection, so the handler below still runs and can
        // report the failure.
        setPhase(Phase::Receiving);
        armTimer(m_server.m_limits.requestDeadline);
        m_stream.tls().async_handshake(asio::ssl::stream_base::server, [self = shared_from_this()](ErrorCode ec) {
            if (self->m_closed) {
                return;
            }
            self->disarmTimer();
            if (ec) {
                self->tellFailedHandshake(ec);
                self->close();
                return;
            }
            self->waitForRequest();
        });
    }

    void tellFailedHandshake(ErrorCode ec)
    {
        if (!m_server.m_handlers.handshakeFailed) {
            return;
        }
        std::string reason;
        // Looked at first, because a timeout reaches the handler as a cancelled operation, whose
        // own message would say nothing of the deadline. The seconds are cut to four characters: a
        // count of 2500 gives "2.50 s".
        if (m_timedOut) {
            reason = "the handshake did not finish within "
                + std::to_string(m_server.m_limits.requestDeadline.count() / 1000.0).substr(0, 4) + " s";
        } else if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated
                   || ec == asio::error::connection_reset) {
            reason = "the client closed the connection during the handshake (" + ec.message() + ")";
        } else {
            reason = ec.message(); // OpenSSL's: "unsupported protocol", "http request", "tlsv1 alert unknown ca", ...
        }
        m_server.m_handlers.handshakeFailed(m_peer, reason);
    }

    // The start of each round, after the handshake or after an answer. While the server is
    // stopping no new round begins.
    void waitForRequest()
    {
        if (m_closed) {
            return;
        }
        if (m_server.m_stopping) {
            close();
            return;
        }
        // The previous read may have taken in the start of the next request. Those bytes are no
        // longer in the socket, so waiting for it to become readable could wait for ever.
        if (m_buffer.size() > 0) { // a pipelined request is already here
            readHead();
            return;
        }
        setPhase(Phase::Idle);
        // An expiry in this phase closes the connection without an answer: no request has begun
        // that could be refused.
        armTimer(m_server.m_limits.idleTimeout);
        if (m_stream.secure()) {
            // TLS may hold a request already read from the socket: the wait is a read through it.
            m_stream.async_read_some(m_buffer.prepare(4096),
                                     [self = shared_from_this()](ErrorCode ec, std::size_t read) {
                                         if (ec || self->m_closed) {
                                             self->close();
                                             return;
                                         }
                                         // The bytes read while waiting belong to the request;
                                         // committed to m_buffer, they are what the parser gets
                                         // first.
                                         self->m_buffer.commit(read);
                                         self->readHead();
                                     });
            return;
        }
        // Waits without reading, so an idle plain connection needs no buffer space; the bytes are
        // left for the parser.
        m_socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](ErrorCode ec) {
            if (ec || self->m_closed) {
                self->close();
                return;
            }
            self->readHead();
        });
    }

    void readHead()
    {
        setPhase(Phase::Receiving);
        // The duration reported with the answer counts from here, so the idle time before the
        // request is not part of it.
        m_started = Clock::now();
        m_timedOut = false;
        m_request = HttpRequest();
        m_request.client = m_client;
        // A Beast parser takes one message only, so each request gets a new one. Its limits must
        // be set before reading starts.
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server.m_limits.maxHeaderBytes));
        m_parser->body_limit(m_server.m_limits.maxBodyBytes);
        // One deadline for head, admission check and body together. It replaces the idle timer and
        // is not renewed as bytes arrive, so a client that sends slowly gains no time by it.
        armTimer(m_server.m_limits.requestDeadline);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = shared_from_this()](ErrorCode ec, std::size_t) { self->onHead(ec); });
    }

    // The reason and status of a failed read, or 0 when the client just went away.
    int refusalOf(ErrorCode ec, std::string& reason) const
    {
        // Must come first: after a timeout the error is merely that of the cancelled read, which
        // would fall through to 0 and leave the client without its 408.
        if (m_timedOut) {
            reason = "the request did not arrive within "
                + std::to_string(m_server.m_limits.requestDeadline.count() / 1000.0).substr(0, 4) + " s";
            return 408;
        }
        if (ec == http::error::body_limit) {
            reason = "the request body is larger than " + sizeText(m_server.m_limits.maxBodyBytes);
            return 413;
        }
        if (ec == http::error::header_limit) {
            reason = "the request head is larger than " + sizeText(m_server.m_limits.maxHeaderBytes);
            return 431;
        }
        const ErrorCode endOfStream = http::error::end_of_stream;
        // Errors of Beast's HTTP category mean the bytes were wrong, except for the two that say
        // the stream ended, between requests or within one. Those, like errors of TCP or TLS, give
        // 0: nobody is left to answer.
        if (ec.category() == endOfStream.category() && ec != http::error::end_of_stream
            && ec != http::error::partial_message) {
            reason = "the request is not a well-formed HTTP request (" + ec.message() + ")";
            return 400;
        }
        return 0;
    }

    void onHead(ErrorCode ec)
    {
        if (m_closed) {
            return;
        }
        if (ec) {
            std::string reason;
            const int status = refusalOf(ec, reason);
            if (status == 0) {
                close();
            } else {
                refuse(status, reason);
            }
            return;
        }
        const auto& head = m_parser->get();
        const auto method = head.method_string();
        m_request.method = std::string(method.data(), method.size());
        std::size_t count = 0;
        for (const auto& field : head) {
            const auto name = field.name_string();
            const auto value = field.value();
            // Lower-case names are what header() and headerValues() rely on.
            m_request.headers.emplace_back(lowerCase(std::string_view(name.data(), name.size())),
                                           std::string(value.data(), value.size()));
            ++count;
        }
        if (count > m_server.m_limits.maxHeaderCount) {
            refuse(431, "the request has more than " + std::to_string(m_server.m_limits.maxHeaderCount) + " headers");
            return;
        }
        const auto target = head.target();
        if (!splitTarget(std::string_view(target.data(), target.size()), m_request)) {
            refuse(400, "the request target must be a path or an absolute URI");
            return;
        }
        m_keepAlive = head.keep_alive();
        // HTTP/1.0 requests may come without a Host header; from 1.1 on, none or two of them are
        // refused.
        if (head.version() >= 11 && m_request.headerValues("host").size() != 1) {
            refuse(400, "an HTTP/1.1 request needs exactly one Host header");
            return;
        }
        for (const auto& coding : m_request.headerValues("content-encoding")) {
            // The body is handed on as it was received, so a coding such as "gzip" is turned away
            // before the body is read; "identity" and an empty value mean no coding.
            if (!coding.empty() && !data::equalsIgnoringLetterCase(coding, "identity")) {
                refuse(415, "the body must not be compressed (Content-Encoding: " + coding + ")");
                return;
            }
        }
        // The handler sees the head only, the body is still empty. It can answer at once, ask for
        // an admission check on a work thread, or let the request go on; `slow` and `runOn` are
        // kept for dispatch().
        const HeadDecision decision = m_server.m_handlers.inspectHead(m_request);
        if (decision.answer) {
            // The body was not read, so the connection cannot carry another request.
            if (!m_parser->is_done()) {
                m_keepAlive = false;
            }
            respond(*decision.answer);
            return;
        }
        m_slow = decision.slow;
        m_runOn = decision.runOn;
        m_request.caller = decision.caller;
        if (decision.admit) {
            admit(decision.admit);
            return;
        }
        readRest();
    }

    // The check runs on a work thread; the request's deadline goes on running meanwhile.
    void admit(const std::function<Admission()>& check)
    {
        // While the check runs on the other pool the event loop may have nothing else to do; the
        // guard keeps it from ending before the result is posted back.
        auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
            m_server.m_io.get_executor());
        asio::post(m_server.m_work, [self = shared_from_this(), guard, check] {
            Admission admission = check();
            // Back to the strand, as the connection's state may be touched only there. In the
            // meantime the connection may have been closed or the deadline passed, so both are
            // looked at before the result is used.
            asio::post(self->m_socket.get_executor(), [self, guard, admission = std::move(admission)]() mutable {
                if (self->m_closed) {
                    return;
                }
                // No read was pending that the timer could have ended, so the timeout shows only
                // in the flag. refusalOf() needs no error code then: the flag alone gives 408 and
                // its reason.
                if (self->m_timedOut) {
                    std::string reason;
                    self->refuse(self->refusalOf({}, reason), reason);
                    return;
                }
                if (admission.refusal) {
                    // With body bytes still to come, the next request could not be found in the
                    // stream; a request without a body leaves the connection usable.
                    if (!self->m_parser->is_done()) {
                        self->m_keepAlive = false;
                    }
                    self->respond(*admission.refusal);
                    return;
                }
                // The caller the check found replaces the one from the inspection of the head.
                self->m_request.caller = std::move(admission.caller);
                self->readRest();
            });
        });
    }

    // After the head was inspected: the body, if any, then the answer.
    void readRest()
    {
        if (m_parser->is_done()) {
            dispatch();
            return;
        }
        const auto expect = m_request.header("expect");
        // The client is holding its body back until told to go on. This is sent only after
        // inspection and admission, so a refused client need not send the body at all.
        if (data::equalsIgnoringLetterCase(expect, "100-continue")) {
            // Static, because the write goes on after this function has returned and needs the
            // text until it ends.
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(m_stream, asio::buffer(kContinue),
                              [self = shared_from_this()](ErrorCode writeError, std::size_t) {
                                  if (writeError) {
                                      self->close();
                                      return;
                                  }
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody()
    {
        // Goes on with the parser that read the head, and with the body bytes that may already be
        // in m_buffer. A body over the limit ends in an error that becomes 413.
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](ErrorCode ec, std::size_t) {
            if (self->m_closed) {
                return;
            }
            if (ec) {
                std::string reason;
                const int status = self->refusalOf(ec, reason);
                if (status == 0) {
                    self->close();
                } else {
                    self->refuse(status, reason);
                }
                return;
            }
            self->m_request.body = std::move(self->m_parser->get().body());
            self->dispatch();
        });
    }

    void dispatch()
    {
        // The request is complete, so its deadline no longer applies. No timer runs while the
        // answer is worked out; the next one is armed when it is sent.
        disarmTimer();
        setPhase(Phase::Answering);
        if (!m_slow) {
            // Runs on the strand and so holds an event loop thread until it returns; answers that
            // take long have to be marked slow when the head is inspected.
            respond(m_server.m_handlers.answer(m_request));
            return;
        }
        // Keeps the event loop running until the answer is back, even while stopping.
        auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
            m_server.m_io.get_executor());
        // The job reads m_request from a work thread without a copy: the strand starts nothing on
        // this connection until the response is posted back. `self` keeps the connection alive for
        // that time.
        auto job = [self = shared_from_this(), guard] {
            HttpResponse response = self->m_server.m_handlers.answer(self->m_request);
            asio::post(self->m_socket.get_executor(),
                       [self, guard, response = std::move(response)]() mutable { self->respond(response); });
        };
        // A request can name its own queue through `runOn`; false from it means the queue did not
        // take the job, and the client gets a 503. Without one the job goes to the general work
        // pool.
        if (!m_runOn) {
            asio::post(m_server.m_work, std::move(job));
        } else if (!m_runOn(std::move(job))) {
            refuse(503, "too many requests of this kind are waiting; try again shortly");
        }
    }

    void refuse(int status, const std::string& reason)
    {
        // A refusal often comes with part of the request unread, and what follows could not be
        // told from a new request, so the connection ends after it.
        m_keepAlive = false;
        respond(m_server.m_handlers.refusal(status, reason));
    }

    void respond(const HttpResponse& answer)
    {
        if (m_closed) {
            return;
        }
        // Early answers and refusals arrive here still in Receiving. The change makes an expired
        // write deadline close the connection instead of merely cancelling the socket.
        setPhase(Phase::Answering);
        // Fixed here for the header and the completion handler alike, so that what the client was
        // told is also what is done, even if stopping begins during the write.
        const bool keepAlive = m_keepAlive && !m_server.m_stopping;
        m_response = {};
        // A 1.0 request is answered as 1.0, others as 1.1, also when no request could be parsed.
        // The version must be set before keep_alive(), which chooses the Connection header by it.
        m_response.version(m_parser && m_parser->get().version() == 10 ? 10 : 11);
        m_response.result(static_cast<unsigned>(answer.status));
        m_response.set(http::field::server, "pylo-serve");
        m_response.set(http::field::content_type, answer.contentType);
        for (const auto& [name, value] : answer.headers) {
            // Inserted rather than set, so a header that the answer lists twice is sent twice.
            m_response.insert(name, value);
        }
        m_response.keep_alive(keepAlive);
        m_response.content_length(answer.body.size());
        // A HEAD request gets the length the body would have, but not the body.
        if (m_request.method != "HEAD") {
            m_response.body() = answer.body;
        }
        // Kept for the log without its body, whose size is noted apart. For HEAD that is the size
        // announced, not the bytes sent.
        m_answered = answer;
        m_answered.body.clear();
        m_answeredBytes = answer.body.size();
        // For the whole answer: a client that reads too slowly is cut off when it expires, and the
        // write then ends with an error.
        armTimer(m_server.m_limits.writeDeadline);
        http::async_write(m_stream, m_response, [self = shared_from_this(), keepAlive](ErrorCode ec, std::size_t) {
            self->disarmTimer();
            // Logged before the next round starts, since readHead() replaces m_request and
            // m_started.
            self->logAnswer(ec);
            if (ec) {
                self->close();
                return;
            }
            if (!keepAlive) {
                self->lingerThenClose();
                return;
            }
            self->waitForRequest();
        });
    }

    // Closing at once with request bytes unread would reset the connection and could
    // take the answer with it: the sending side is shut first, then what still comes is read and dropped.
    void lingerThenClose()
    {
        if (m_stream.secure()) {
            // The TLS close_notify tells the client the answer is whole; a client that does not answer it is not waited
            // for.
            armTimer(std::chrono::milliseconds(1000));
            m_stream.tls().async_shutdown([self = shared_from_this()](ErrorCode) { self->close(); });
            return;
        }
        ErrorCode ignored;
        // The client sees the end of the answer while its own bytes can still arrive and be
        // dropped.
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        armTimer(std::chrono::milliseconds(1000));
        drain(0);
    }

    void drain(std::size_t drained)
    {
        constexpr std::size_t kMostDrained = 4 * 1024 * 1024;
        m_socket.async_read_some(asio::buffer(m_scratch),
                                 [self = shared_from_this(), drained](ErrorCode ec, std::size_t read) {
                                     // Ends when the client closes, when the one-second timer
                                     // closes the socket, or after more than 4 MiB, so a client
                                     // that keeps sending cannot hold the connection open.
                                     if (ec || self->m_closed || drained + read > kMostDrained) {
                                         self->close();
                                         return;
                                     }
                                     self->drain(drained + read);
                                 });
    }

    // `!ec` tells the handler whether the answer was written without error; a write cut off by its
    // deadline counts as not delivered.
    void logAnswer(ErrorCode ec)
    {
        if (!m_server.m_handlers.answered) {
            return;
        }
        m_server.m_handlers.answered(m_request, m_answered, m_answeredBytes, !ec,
                                     std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_started));
    }

    Impl& m_server;
    ConnectionStream m_stream;
    tcp::socket& m_socket; // the TCP socket under the stream
    asio::steady_timer m_timer;
    // Number of the latest arming or disarming; a timer handler with a smaller one is out of date.
    std::uint64_t m_timerGeneration = 0;
    // Lives across requests: it can hold the beginning of the next one.
    beast::flat_buffer m_buffer;
    std::array<char, 16384> m_scratch {};
    std::optional<http::request_parser<http::string_body>> m_parser;
    // A member, because the asynchronous write refers to it until it completes.
    http::response<http::string_body> m_response;
    HttpRequest m_request;
    std::string m_client; // the peer's address
    // Address and port, taken at the start: a peer that gave up on the handshake has no address by then.
    std::string m_peer;
    HttpResponse m_answered;
    std::size_t m_answeredBytes = 0;
    Clock::time_point m_started = Clock::now();
    bool m_keepAlive = false;
    bool m_slow = false;
    std::function<bool(std::function<void()>)> m_runOn;
    bool m_timedOut = false;
    bool m_closed = false;
    // Atomic because the server reads it from outside the strand when it looks for a connection to
    // close.
    std::atomic<Phase> m_phase = Phase::Idle;
    mutable std::mutex m_sinceMutex;
    Clock::time_point m_since = Clock::now();
    std::list<std::weak_ptr<Connection>>::iterator m_place;
};

std::optional<int> HttpServer::Impl::bind(const std::string& host, int port, std::string& problem)
{
    ErrorCode ec;
    // Takes addresses only; names are not resolved, so even "localhost" is refused, with a hint at
    // what to write instead.
    const auto address = asio::ip::make_address(host, ec);
    if (ec) {
        problem = "\"" + host + "\" is not an IP address"
            + (data::equalsIgnoringLetterCase(host, "localhost")
                   ? std::string(" (for this machine only: 127.0.0.1 or ::1)")
                   : std::string());
        return std::nullopt;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    m_acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // Lets a restarted server take its port again while old connections are still in
        // TIME_WAIT. The bind below sets `ec` anew, so its result is the one that counts.
        m_acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        m_acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        problem = ec == asio::error::address_in_use ? "the address is in use (another program listens on that port)"
            : ec == asio::error::access_denied      ? "permission denied (ports below 1024 need privileges)"
            : ec == boost::system::errc::address_not_available ? "the address is not one of this machine's"
                                                               : ec.message();
        ErrorCode ignored;
        // Closed again, so that bind() can be tried with another address.
        m_acceptor.close(ignored);
        return std::nullopt;
    }
    // Read back from the socket: for port 0 the system chooses one, and the caller learns it here.
    return m_acceptor.local_endpoint().port();
}

// Written out as one string because the socket it is meant for gets no Connection and no parser,
// just a single write. No request was read, so the version is taken to be 1.1.
std::string HttpServer::Impl::busyAnswer() const
{
    const HttpResponse answer = m_handlers.refusal(503, "too many connections are open; try again later");
    http::response<http::string_body> response(static_cast<http::status>(answer.status), 11);
    response.set(http::field::server, "pylo-serve");
    response.set(http::field::content_type, answer.contentType);
    response.set(http::field::retry_after, "1");
    for (const auto& [name, value] : answer.headers) {
        response.insert(name, value);
    }
    response.keep_alive(false);
    response.body() = answer.body;
    response.prepare_payload();
    std::ostringstream written;
    written << response;
    return written.str();
}

bool HttpServer::Impl::makeRoom()
{
    std::shared_ptr<Connection> oldestIdle;
    std::shared_ptr<Connection> oldestReceiving;
    {
        const std::lock_guard lock(m_connectionsMutex);
        if (m_connections.size() < m_limits.maxConnections) {
            return true;
        }
        for (const auto& weak : m_connections) {
            auto connection = weak.lock();
            if (!connection) {
                continue;
            }
            // For a connection being answered, `oldest` refers to `connection` itself, and the
            // comparison of addresses below then skips it: such a connection is never chosen.
            auto& oldest = connection->phase() == Connection::Phase::Idle ? oldestIdle
                : connection->phase() == Connection::Phase::Receiving     ? oldestReceiving
                                                                          : connection;
            if (&oldest != &connection && (!oldest || connection->phaseSince() < oldest->phaseSince())) {
                oldest = connection;
            }
        }
    }
    // An idle connection goes first; failing that, the one that has taken longest to send its request.
    const auto victim = oldestIdle ? oldestIdle : oldestReceiving;
    if (!victim) {
        return false;
    }
    // Only asks for the close, which happens on the victim's strand. The new connection is taken
    // without waiting for that, so the count can pass the limit for a moment. With a limit of 3,
    // one connection answering, one idle for 2 s and one receiving for 9 s, the idle one goes
    // although the other is older.
    victim->closeFromOutside(false);
    return true;
}

void HttpServer::Impl::accept()
{
    // The new socket gets a strand of its own, on which all handlers of its connection run;
    // different connections can run side by side on the loop's threads. One accept is pending at a
    // time, and its handler starts the next.
    m_acceptor.async_accept(asio::make_strand(m_io), [this](ErrorCode ec, tcp::socket socket) {
        // stop() closes the acceptor. The second test also covers an accept begun after that,
        // which fails with a different error.
        if (ec == asio::error::operation_aborted || !m_acceptor.is_open()) {
            return;
        }
        if (ec) {
            // Out of descriptors or a connection reset before it was taken: make room, then try again.
            makeRoom();
            // The short pause keeps a lasting error from turning into a busy loop and gives the
            // closed connection time to free its descriptor.
            m_acceptRetry.expires_after(std::chrono::milliseconds(10));
            m_acceptRetry.async_wait([this](ErrorCode waitError) {
                if (!waitError) {
                    accept();
                }
            });
            return;
        }
        if (!makeRoom()) {
            // Every connection is being answered: this one is told so, as far as one write takes it, and closed.
            const std::string busy = busyAnswer();
            ErrorCode ignored;
            // A write that blocked would hold up an event loop thread, and with it other
            // connections.
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(busy), ignored);
            socket.close(ignored);
        } else {
            std::list<std::weak_ptr<Connection>>::iterator place;
            auto connection = std::make_shared<Connection>(*this, std::move(socket));
            {
                const std::lock_guard lock(m_connectionsMutex);
                // The list entry must exist before start(), which hands its position to the
                // connection. Only a weak reference is stored, so the list keeps no connection
                // alive.
                place = m_connections.insert(m_connections.end(), connection);
            }
            connection->start(place);
        }
        accept();
    });
}

void HttpServer::Impl::serve()
{
    // Queued first, so the loop has work when the threads enter it; without work run() would
    // return at once.
    asio::post(m_io, [this] { accept(); });
    std::vector<std::thread> others;
    // The calling thread is one of the loop's threads: ioThreads = 4 starts three more, 0 and 1
    // start none.
    for (unsigned i = 1; i < std::max(1u, m_limits.ioThreads); ++i) {
        others.emplace_back([this] { m_io.run(); });
    }
    m_io.run();
    for (auto& thread : others) {
        thread.join();
    }
    // Waits for the jobs still on the work pool, even when the grace period has run out. Answers
    // they post to a stopped loop are no longer sent.
    m_work.join();
}

// How long a stopping server keeps its idle connections open for a request already on its way.
constexpr std::chrono::milliseconds kIdleDrain { 1000 };

void HttpServer::Impl::stop()
{
    // Only queues the work and returns, so the caller does not wait for the server to end; serve()
    // returning is the sign of that. Called before serve(), it takes effect once the loop runs.
    asio::post(m_io, [this] {
        // A second call changes nothing and does not extend the grace period.
        if (m_stopping.exchange(true)) {
            return;
        }
        ErrorCode ignored;
        m_acceptor.close(ignored);
        m_acceptRetry.cancel();
        std::vector<std::weak_ptr<Connection>> draining;
        {
            const std::lock_guard lock(m_connectionsMutex);
            draining.assign(m_connections.begin(), m_connections.end());
        }
        // A proxy may be sending a request on an idle kept-alive connection at this very moment, and a
        // POST it has sent is not sent again elsewhere: idle connections stay open a moment longer, a
        // request that comes on one is answered with "Connection: close", and only then are they closed.
        m_drainTimer.expires_after(std::min(kIdleDrain, m_limits.gracePeriod / 2));
        // The wait is the smaller of one second and half the grace period: 10 s of grace gives 1
        // s, 1 s gives 0.5 s. Connections not idle by then are left to finish; stopping has
        // switched keep-alive off, so they close after their answer.
        m_drainTimer.async_wait([draining = std::move(draining)](ErrorCode) {
            for (const auto& weak : draining) {
                const auto connection = weak.lock();
                if (connection && connection->phase() == Connection::Phase::Idle) {
                    connection->closeFromOutside(false);
                }
            }
        });
        // After the grace period nothing is waited for any more.
        m_graceTimer.expires_after(m_limits.gracePeriod);
        // An error here means the timer was cancelled because the last connection has gone: the
        // loop then ends by itself for lack of work. Only a real expiry stops it with requests
        // unfinished.
        m_graceTimer.async_wait([this](ErrorCode ec) {
            if (ec) {
                return;
            }
            m_io.stop();
        });
        // With no connection left there is nothing to wait for.
        const std::lock_guard lock(m_connectionsMutex);
        // The destructor of the last connection does the same, but with no connection open none
        // will run any more.
        if (m_connections.empty()) {
            m_graceTimer.cancel();
            m_drainTimer.cancel();
        }
    });
}

HttpServer::HttpServer(HttpLimits limits, HttpHandlers handlers)
    : m_impl(std::make_unique<Impl>(std::move(limits), std::move(handlers)))
{
}

// Defined here, where Impl is a complete type, as the unique_ptr needs that to delete it.
HttpServer::~HttpServer() = default;

// To be called before serve(): each connection looks at the context when it is made, without a
// lock. With no context, or a null one, the server speaks plain HTTP.
void HttpServer::useTls(std::shared_ptr<boost::asio::ssl::context> context)
{
    m_impl->m_tls = std::move(context);
}

std::optional<int> HttpServer::bind(const std::string& host, int port, std::string& problem)
{
    return m_impl->bind(host, port, problem);
}

void HttpServer::serve()
{
    m_impl->serve();
}

void HttpServer::stop()
{
    m_impl->stop();
}

} // namespace pylo::serve
