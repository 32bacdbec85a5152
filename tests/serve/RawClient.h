#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace pylo::serve::test {

// A plain TCP connection to the loopback port, for what no HTTP client sends:
// pipelined, malformed, dripping or half-closed requests.
class RawClient
{
public:
    explicit RawClient(int port, std::chrono::seconds receiveTimeout = std::chrono::seconds(30))
        : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        timeval timeout { static_cast<time_t>(receiveTimeout.count()), 0 };
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const int one = 1;
        ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_socket); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }

    // False once the server has closed or reset the connection.
    bool send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(m_socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void finishSending() { ::shutdown(m_socket, SHUT_WR); }

    // Everything until the server closes the connection (or the receive timeout).
    std::string receiveAll()
    {
        std::string received;
        char buffer[65536];
        for (;;) {
            const auto n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return received;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // One whole answer with a Content-Length body; "" when the connection ends first.
    std::string receiveAnswer()
    {
        for (;;) {
            const auto headEnd = m_pending.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::string head = m_pending.substr(0, headEnd);
                std::size_t length = 0;
                const auto field = lowerCase(head).find("\r\ncontent-length:");
                if (field != std::string::npos) {
                    length = std::stoul(head.substr(field + 17));
                }
                const bool noBody = m_expectNoBody;
                const std::size_t total = headEnd + 4 + (noBody ? 0 : length);
                if (m_pending.size() >= total) {
                    std::string answer = m_pending.substr(0, total);
                    m_pending.erase(0, total);
                    return answer;
                }
            }
            char buffer[65536];
            const auto n = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return {};
            }
            m_pending.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // For answers to HEAD: the Content-Length is that of the body left out.
    void expectNoBody(bool noBody) { m_expectNoBody = noBody; }

    // What has arrived so far, without waiting.
    std::string receiveAvailable()
    {
        std::string received;
        char buffer[65536];
        for (;;) {
            const auto n = ::recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                return received;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Whether the server has closed the connection: a read sees its end.
    bool closedByServer()
    {
        char byte = 0;
        return ::recv(m_socket, &byte, 1, 0) == 0;
    }

private:
    static std::string lowerCase(std::string text)
    {
        for (auto& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    }

    int m_socket;
    bool m_connected = false;
    bool m_expectNoBody = false;
    std::string m_pending;
};

inline std::string statusLineOf(const std::string& answer)
{
    return answer.substr(0, answer.find("\r\n"));
}

inline std::string bodyOfAnswer(const std::string& answer)
{
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

} // namespace pylo::serve::test
