#include "app/InstanceLock.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pylo::app {

InstanceLock::InstanceLock(const std::string& name)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The leading NUL puts the name in the abstract namespace: no file, nothing to clean up.
    if (name.empty() || name.size() > sizeof address.sun_path - 1) {
        return;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int socketId = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketId < 0) {
        return;
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(socketId, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(socketId);
        return;
    }
    m_socket = socketId;
}

InstanceLock::~InstanceLock()
{
    if (m_socket >= 0) {
        ::close(m_socket);
    }
}

} // namespace pylo::app
