#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pylo::serve::test {

// An HTTPS server of the test on a free loopback port that completes the TLS
// handshake of every connection, reads what comes and never answers: a FHIR
// server or key-set host that hangs. It counts the connections it accepted.
class StallingTlsServer
{
public:
    StallingTlsServer(const std::string& certificateFile, const std::string& keyFile)
        : m_tls(boost::asio::ssl::context::tls_server)
        , m_acceptor(m_io, { boost::asio::ip::make_address("127.0.0.1"), 0 })
    {
        m_tls.use_certificate_chain_file(certificateFile);
        m_tls.use_private_key_file(keyFile, boost::asio::ssl::context::pem);
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }

    ~StallingTlsServer()
    {
        m_io.stop();
        m_thread.join();
    }

    StallingTlsServer(const StallingTlsServer&) = delete;
    StallingTlsServer& operator=(const StallingTlsServer&) = delete;

    int port() const { return m_acceptor.local_endpoint().port(); }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port()) + path; }
    int connections() const { return m_connections; }

    // Whether `count` connections were accepted within half a minute: the peer's connect may be
    // done before this server's thread has taken it.
    bool reachesConnections(int count) const
    {
        for (int wait = 0; wait < 3000 && m_connections < count; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_connections >= count;
    }

private:
    using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    void accept()
    {
        m_acceptor.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
            if (ec) {
                return;
            }
            ++m_connections;
            auto stream = std::make_shared<Stream>(std::move(socket), m_tls);
            m_streams.push_back(stream);
            stream->async_handshake(Stream::server, [this, stream](boost::system::error_code handshakeError) {
                if (!handshakeError) {
                    readForever(stream);
                }
            });
            accept();
        });
    }

    void readForever(const std::shared_ptr<Stream>& stream)
    {
        stream->async_read_some(boost::asio::buffer(m_scratch),
                                [this, stream](boost::system::error_code ec, std::size_t) {
                                    if (!ec) {
                                        readForever(stream);
                                    }
                                });
    }

    boost::asio::io_context m_io;
    boost::asio::ssl::context m_tls;
    boost::asio::ip::tcp::acceptor m_acceptor;
    std::vector<std::shared_ptr<Stream>> m_streams; // held open until the server goes
    char m_scratch[4096] {};
    std::atomic<int> m_connections = 0;
    std::thread m_thread;
};

} // namespace pylo::serve::test
