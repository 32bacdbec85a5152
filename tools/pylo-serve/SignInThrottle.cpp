#include "SignInThrottle.h"

#include <algorithm>

namespace pylo::serve {

SignInThrottle::SignInThrottle(SignInRules rules)
    : m_rules(std::move(rules))
{
}

// A bucket of tries per address, kept as the time at which its tries would all be back
// (the generic cell rate algorithm): whole clock ticks, nothing rounded.
std::optional<std::chrono::seconds> SignInThrottle::takeAddressTry(const std::string& address, Clock::time_point now)
{
    const auto refill = std::chrono::duration_cast<Clock::duration>(m_rules.addressRefill);
    const auto slack = refill * std::max(0, m_rules.addressBurst - 1);
    const std::lock_guard lock(m_mutex);
    auto found = m_addresses.find(address);
    if (found == m_addresses.end()) {
        if (m_addresses.size() >= kMostEntries) {
            std::erase_if(m_addresses, [&](const auto& entry) { return entry.second <= now; });
        }
        if (m_addresses.size() >= kMostEntries) {
            // Spread over more addresses than that within a refill: the newcomer waits a refill.
            return std::chrono::ceil<std::chrono::seconds>(refill);
        }
        found = m_addresses.emplace(address, now).first;
    }
    Clock::time_point& full = found->second;
    full = std::max(full, now);
    if (full - now > slack) {
        return std::chrono::ceil<std::chrono::seconds>(full - now - slack);
    }
    full += refill;
    return std::nullopt;
}

bool SignInThrottle::stale(const Failures& failures, Clock::time_point now) const
{
    return failures.lockedUntil <= now && failures.last + m_rules.lockFor <= now;
}

template<typename Key> void SignInThrottle::makeRoom(std::map<Key, Failures>& table, Clock::time_point now)
{
    if (table.size() < kMostEntries) {
        return;
    }
    std::erase_if(table, [&](const auto& entry) { return stale(entry.second, now); });
    if (table.size() >= kMostEntries) {
        // Flooded with names: the one failed longest ago goes, rather than a try refused for room.
        table.erase(std::min_element(table.begin(), table.end(),
                                     [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
    }
}

std::optional<SignInThrottle::Refusal> SignInThrottle::refusal(const std::string& name, const std::string& address,
                                                               Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    if (const auto pair = m_pairs.find({ name, address }); pair != m_pairs.end() && pair->second.lockedUntil > now) {
        return Refusal { true, pair->second.lockedUntil - now };
    }
    if (const auto found = m_names.find(name); found != m_names.end() && !stale(found->second, now)) {
        const auto nextTry = found->second.last + m_rules.waitAfter(found->second.count);
        if (nextTry > now) {
            return Refusal { false, nextTry - now };
        }
    }
    return std::nullopt;
}

bool SignInThrottle::countFailure(const std::string& name, const std::string& address, Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    const auto count = [&](Failures& failures) {
        if (stale(failures, now)) {
            failures = {};
        }
        ++failures.count;
        failures.last = now;
    };
    makeRoom(m_names, now);
    count(m_names[name]);
    makeRoom(m_pairs, now);
    Failures& pair = m_pairs[{ name, address }];
    count(pair);
    if (pair.count < m_rules.failuresBeforeLock) {
        return false;
    }
    // The lock starts the count of the address afresh. The name's wait goes on, so that many
    // addresses together still try it no faster than the longest wait allows.
    pair.count = 0;
    pair.lockedUntil = now + m_rules.lockFor;
    return true;
}

void SignInThrottle::signedIn(const std::string& name, const std::string& address)
{
    const std::lock_guard lock(m_mutex);
    m_names.erase(name);
    m_pairs.erase({ name, address });
}

void SignInThrottle::unlock(const std::string& name, const std::string& address)
{
    const std::lock_guard lock(m_mutex);
    m_pairs.erase({ name, address });
}

} // namespace pylo::serve
