#include "StoreTokenReplayGuard.h"

namespace pylo::serve {

namespace {

// After a failure the store is left alone this long: a server out of reach
// would otherwise hold every call for its connection timeout.
constexpr std::chrono::seconds kRetryAfter { 1 };

std::int64_t secondsOf(TokenReplayGuard::TimePoint time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

} // namespace

StoreTokenReplayGuard::StoreTokenReplayGuard(std::function<std::unique_ptr<RecordStore>()> open,
                                             std::chrono::seconds sweepEvery)
    : m_open(std::move(open))
    , m_sweepEvery(sweepEvery)
{
}

TokenReplayGuard::Outcome StoreTokenReplayGuard::record(const std::string& issuer, const std::string& jti,
                                                        TimePoint forgetAfter, TimePoint now)
{
    const std::lock_guard lock(m_mutex);
    const auto steadyNow = std::chrono::steady_clock::now();
    if (!m_store && m_failedAt != std::chrono::steady_clock::time_point {} && steadyNow - m_failedAt < kRetryAfter) {
        return Outcome::Unavailable;
    }
    try {
        if (!m_store) {
            m_store = m_open();
        }
        SqlConnection& connection = m_store->connection();
        if (steadyNow - m_sweptAt >= m_sweepEvery) {
            connection.run("DELETE FROM used_tokens WHERE forget_after < $1", { secondsOf(now) });
            m_sweptAt = steadyNow;
        }
        // One statement, so that of two instances taking the token at once one inserts it and the other finds it;
        // a row of the same jti that has expired (not yet swept) is taken over.
        const std::int64_t taken = connection.run(
            "INSERT INTO used_tokens (issuer, jti, forget_after) VALUES ($1, $2, $3) ON CONFLICT (issuer, jti) DO "
            "UPDATE SET forget_after = excluded.forget_after WHERE used_tokens.forget_after < $4",
            { issuer, jti, secondsOf(forgetAfter) + 1, secondsOf(now) });
        m_lastError.clear();
        return taken == 1 ? Outcome::FirstUse : Outcome::Replayed;
    } catch (const StoreError& e) {
        m_store.reset();
        m_failedAt = steadyNow;
        m_lastError = e.what();
        return Outcome::Unavailable;
    }
}

std::string StoreTokenReplayGuard::lastError() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastError;
}

} // namespace pylo::serve
