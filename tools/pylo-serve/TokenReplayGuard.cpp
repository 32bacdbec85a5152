#include "TokenReplayGuard.h"

namespace pylo::serve {

MemoryTokenReplayGuard::MemoryTokenReplayGuard(std::size_t capacity)
    : m_capacity(capacity)
{
}

void MemoryTokenReplayGuard::forgetExpired(TimePoint now)
{
    while (!m_expiries.empty() && m_expiries.top().first < now) {
        const auto found = m_live.find(m_expiries.top().second);
        if (found != m_live.end() && found->second == m_expiries.top().first) {
            m_live.erase(found);
        }
        m_expiries.pop();
    }
}

TokenReplayGuard::Outcome MemoryTokenReplayGuard::record(const std::string& issuer, const std::string& jti,
                                                         TimePoint forgetAfter, TimePoint now)
{
    // The issuer's length first, so that no two pairs of texts make the same key.
    std::string key = std::to_string(issuer.size()) + ":" + issuer + jti;
    const std::lock_guard lock(m_mutex);
    forgetExpired(now);
    if (m_live.contains(key)) {
        return Outcome::Replayed;
    }
    // Forgetting a live token early would let it be replayed: a full record refuses new tokens instead.
    if (m_live.size() >= m_capacity) {
        return Outcome::Full;
    }
    m_live.emplace(key, forgetAfter);
    m_expiries.emplace(forgetAfter, std::move(key));
    return Outcome::FirstUse;
}

} // namespace pylo::serve
