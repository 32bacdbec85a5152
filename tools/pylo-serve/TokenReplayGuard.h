#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pylo::serve {

// Remembers the ids (jti) of the signed tokens accepted, so that a token is
// accepted once while it is valid. Instances that share a record of tokens
// refuse a replay to any of them; the in-memory one serves a single process.
class TokenReplayGuard
{
public:
    using TimePoint = std::chrono::system_clock::time_point;

    enum class Outcome
    {
        FirstUse,
        Replayed,
        Full, // the record holds as many live tokens as it may
        Unavailable // the record cannot be reached: lastError() tells why
    };

    virtual ~TokenReplayGuard() = default;
    // Records the token `jti` of `issuer` until `forgetAfter`; tells whether it was recorded before.
    virtual Outcome record(const std::string& issuer, const std::string& jti, TimePoint forgetAfter, TimePoint now) = 0;
    virtual std::string lastError() const { return {}; }
};

// The record of one process, bounded: a token is forgotten once it has expired.
class MemoryTokenReplayGuard : public TokenReplayGuard
{
public:
    explicit MemoryTokenReplayGuard(std::size_t capacity = 100000);
    Outcome record(const std::string& issuer, const std::string& jti, TimePoint forgetAfter, TimePoint now) override;

private:
    void forgetExpired(TimePoint now);

    using Expiry = std::pair<TimePoint, std::string>;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<std::string, TimePoint> m_live;
    std::priority_queue<Expiry, std::vector<Expiry>, std::greater<>> m_expiries;
};

} // namespace pylo::serve
