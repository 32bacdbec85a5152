/*
 * Performs one HTTP or HTTPS GET to the end on the calling thread. The URL is split, the host
 * resolved and its addresses filtered, TLS prepared, and then a coroutine for the exchange and a
 * deadline timer run together on a private event loop. Both work on the same socket and share two
 * flags and the answer's failure field; one thread runs the loop, so they need no lock. Status and
 * body are filled in only when the failure is still None after the loop has ended.
 */
#include "UrlFetch.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace pylo::serve {

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

// What a service of this host or of its network segment listens on: cloud metadata, admin ports.
bool isInternal(const asio::ip::address& address)
{
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        if (v6.is_v4_mapped()) {
            return isInternal(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
        }
        return v6.is_loopback() || v6.is_link_local() || v6.is_unspecified();
    }
    const auto v4 = address.to_v4();
    const auto bytes = v4.to_bytes();
    return v4.is_loopback() || v4.is_unspecified() || (bytes[0] == 169 && bytes[1] == 254);
}

bool isCertificateRefusal(const ErrorCode& ec)
{
    // OpenSSL packs a library and a reason into one number, so the reason is taken out before it
    // is compared. The category is tested first because the same number means something else in
    // another category.
    return ec.category() == asio::error::get_ssl_category()
        && ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_CERTIFICATE_VERIFY_FAILED;
}

FetchFailure failureOfRead(const ErrorCode& ec)
{
    // The body limit is tested first because it belongs to the same category as the parse errors
    // below and would otherwise come out as NotHttp.
    if (ec == http::error::body_limit) {
        return FetchFailure::TooLarge;
    }
    // bad_version serves only to get at the category of Beast's HTTP errors. end_of_stream and
    // partial_message are in it too, but they mean that the peer closed early, so they count as
    // Unreachable.
    if (ec.category() == http::make_error_code(http::error::bad_version).category() && ec != http::error::end_of_stream
        && ec != http::error::partial_message) {
        return FetchFailure::NotHttp;
    }
    return FetchFailure::Unreachable;
}

// The exchange itself; `failure` says where it stopped, if it did.
asio::awaitable<void> exchange(asio::ssl::stream<tcp::socket>& stream, bool secure,
                               const std::vector<tcp::endpoint>& endpoints,
                               const http::request<http::empty_body>& request,
                               http::response_parser<http::string_body>& parser, FetchFailure& failure)
{
    ErrorCode ec;
    // The endpoints are tried in order until one connects; an error remains only if none did.
    // redirect_error stores the error in ec, where co_await would otherwise throw it.
    co_await asio::async_connect(stream.next_layer(), endpoints, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
        failure = FetchFailure::Unreachable;
        co_return;
    }
    // The head is read on its own: Boost 1.74's parser, reading eagerly, forgets that a Content-Length over
    // the body limit was refused when body bytes arrive with the head.
    boost::beast::flat_buffer buffer;
    if (secure) {
        co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            failure = isCertificateRefusal(ec) ? FetchFailure::UntrustedCertificate : FetchFailure::Unreachable;
            co_return;
        }
        co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) {
            co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        }
        // The head can complete a message by itself, for instance with Content-Length: 0, and then
        // there is no body to read.
        if (!ec && !parser.is_done()) {
            co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        }
    } else {
        co_await http::async_write(stream.next_layer(), request, asio::redirect_error(asio::use_awaitable, ec));
        if (!ec) {
            co_await http::async_read_header(stream.next_layer(), buffer, parser,
                                             asio::redirect_error(asio::use_awaitable, ec));
        }
        if (!ec && !parser.is_done()) {
            co_await http::async_read(stream.next_layer(), buffer, parser,
                                      asio::redirect_error(asio::use_awaitable, ec));
        }
    }
    if (ec) {
        // Connect and handshake failures have returned above with a reason of their own, so what
        // is classified here comes from writing the request or reading the answer.
        failure = failureOfRead(ec);
    }
}

} // namespace

std::optional<UrlParts> splitUrl(const std::string& url)
{
    UrlParts parts;
    std::size_t hostStart = 0;
    if (url.starts_with("https://")) {
        parts.secure = true;
        hostStart = 8;
    } else if (url.starts_with("http://")) {
        hostStart = 7;
    } else {
        return std::nullopt;
    }
    const auto pathStart = url.find_first_of("/?", hostStart);
    const std::string authority = url.substr(hostStart, pathStart - hostStart);
    if (authority.empty() || authority.find_first_of("@#\\ ") != std::string::npos
        || url.find('#') != std::string::npos) {
        return std::nullopt;
    }
    std::size_t portColon = std::string::npos;
    // For [::1]:8443 the bracket closes at index 4, the host becomes ::1 and the port colon is at
    // 5. Looking for the first colon, as the other branch does, would cut the address apart.
    if (authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos || (close + 1 < authority.size() && authority[close + 1] != ':')) {
            return std::nullopt;
        }
        parts.host = authority.substr(1, close - 1);
        portColon = close + 1 < authority.size() ? close + 1 : std::string::npos;
    } else {
        portColon = authority.find(':');
        parts.host = authority.substr(0, portColon);
    }
    // A colon with nothing after it does not mean the default port: it leaves the port empty,
    // which the next check refuses.
    parts.port = portColon == std::string::npos ? (parts.secure ? "443" : "80") : authority.substr(portColon + 1);
    if (parts.host.empty() || parts.port.empty() || parts.port.size() > 5
        || parts.port.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    parts.target = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    if (parts.target.front() == '?') {
        parts.target.insert(0, "/");
    }
    return parts;
}

bool isAddressLiteral(const std::string& host)
{
    ErrorCode ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

FetchAnswer fetchUrl(const FetchRequest& request)
{
    FetchAnswer answer;
    const auto parts = splitUrl(request.url);
    if (!parts) {
        answer.failure = FetchFailure::BadUrl;
        return answer;
    }
    if (std::chrono::steady_clock::now() >= request.deadline) {
        answer.failure = FetchFailure::TimedOut;
        return answer;
    }
    asio::io_context io(1);
    // A name is resolved on this thread (an address written out needs no lookup): the
    // asynchronous lookup would start a thread of its own.
    ErrorCode ec;
    tcp::resolver resolver(io);
    const auto resolved = resolver.resolve(parts->host, parts->port, tcp::resolver::numeric_service, ec);
    if (ec) {
        answer.failure = FetchFailure::Unreachable;
        return answer;
    }
    std::vector<tcp::endpoint> endpoints;
    // The filter looks at the resolved addresses, not at the name, and the connection is made from
    // this same list without a second lookup. A name with both kinds of address keeps those that
    // are allowed.
    for (const auto& entry : resolved) {
        if (request.allowInternalAddresses || !isInternal(entry.endpoint().address())) {
            endpoints.push_back(entry.endpoint());
        }
    }
    if (endpoints.empty()) {
        answer.failure = resolved.empty() ? FetchFailure::Unreachable : FetchFailure::InternalAddress;
        return answer;
    }

    // The stream type needs a context even for plain http, where it stays unconfigured and unused.
    asio::ssl::context tls(asio::ssl::context::tls_client);
    if (parts->secure) {
        SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION);
        if (request.caFile.empty()) {
            tls.set_default_verify_paths(ec);
        } else {
            tls.load_verify_file(request.caFile, ec);
        }
        // Without its certificates no server could be verified, so a file that does not load ends
        // the fetch before a connection is made.
        if (ec) {
            answer.failure = FetchFailure::UntrustedCertificate;
            return answer;
        }
        tls.set_verify_mode(asio::ssl::verify_peer);
    }
    asio::ssl::stream<tcp::socket> stream(io, tls);
    if (parts->secure) {
        // The server name extension carries DNS names and not addresses, so a literal is left out
        // of it. The certificate is checked against the host in both cases.
        if (!isAddressLiteral(parts->host)) {
            SSL_set_tlsext_host_name(stream.native_handle(), parts->host.c_str());
        }
        stream.set_verify_callback(asio::ssl::host_name_verification(parts->host));
    }

    http::request<http::empty_body> get(http::verb::get, parts->target, 11);
    const bool defaultPort = parts->port == (parts->secure ? "443" : "80");
    // The brackets that splitUrl took off go back on, because the colons of an IPv6 address would
    // run into the port: ::1 with port 8443 becomes [::1]:8443.
    const std::string host = parts->host.find(':') == std::string::npos ? parts->host : "[" + parts->host + "]";
    get.set(http::field::host, defaultPort ? host : host + ":" + parts->port);
    get.set(http::field::user_agent, "pylo-serve");
    get.set(http::field::connection, "close");
    // These come after the defaults and set() replaces a field of the same name, so a caller's
    // User-Agent wins over the one above.
    for (const auto& [name, value] : request.headers) {
        get.set(name, value);
    }
    http::response_parser<http::string_body> parser;
    parser.body_limit(request.maxBodyBytes);
    parser.header_limit(64 * 1024);

    // The deadline closes the socket, which ends whatever step the exchange is at.
    bool timedOut = false;
    // Cancelling the timer cannot call back a handler that is already queued with success. This
    // flag stops such a late handler from reporting a timeout for an exchange that has ended.
    bool finished = false;
    asio::steady_timer deadline(io, request.deadline);
    deadline.async_wait([&](ErrorCode waitError) {
        if (!waitError && !finished) {
            timedOut = true;
            ErrorCode ignored;
            stream.next_layer().close(ignored);
        }
    });
    // The coroutine holds references to these locals. That works because run() below does not
    // return before the coroutine and the timer's handler are done.
    asio::co_spawn(io, exchange(stream, parts->secure, endpoints, get, parser, answer.failure),
                   [&](const std::exception_ptr& thrown) {
                       finished = true;
                       // Without this, run() would go on waiting for the timer until the deadline.
                       deadline.cancel();
                       if (thrown) {
                           answer.failure = FetchFailure::Unreachable;
                       }
                   });
    io.run();

    // Closing the socket makes the pending step fail, and the coroutine then records a failure
    // such as Unreachable. The real cause is put in its place here.
    if (timedOut) {
        answer.failure = FetchFailure::TimedOut;
    }
    if (answer.failure == FetchFailure::None) {
        answer.status = static_cast<int>(parser.get().result_int());
        answer.body = std::move(parser.get().body());
    }
    return answer;
}

} // namespace pylo::serve
