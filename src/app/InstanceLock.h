#pragma once

#include <string>

namespace pylo::app {

// A lock by name held by at most one process at a time: an abstract-namespace
// Unix socket bound to the name. The operating system releases it when the
// process ends, however it ends, so a crash leaves nothing behind.
class InstanceLock
{
public:
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another holder has the name, or the lock could not be made.
    bool acquired() const { return m_socket >= 0; }

private:
    int m_socket = -1;
};

} // namespace pylo::app
