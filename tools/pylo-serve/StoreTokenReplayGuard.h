#pragma once

#include "RecordStore.h"
#include "TokenReplayGuard.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace pylo::serve {

// The table of the signed tokens accepted, in the record store: a schema step of the store.
inline constexpr const char* kUsedTokensSchema = R"(
CREATE TABLE used_tokens (
    issuer TEXT NOT NULL,
    jti TEXT NOT NULL,
    forget_after BIGINT NOT NULL,
    PRIMARY KEY (issuer, jti)
);
CREATE INDEX used_tokens_forget_after ON used_tokens (forget_after);
)";

// The record of accepted tokens in the record store, which every instance
// that shares the store consults: a token replayed to another instance is
// refused too. Two instances that take the same token at once cannot both
// accept it: the one row of the token is inserted by one of them only.
// Expired tokens are removed now and then. When the store cannot be reached,
// tokens are not accepted (Outcome::Unavailable) until it is back.
class StoreTokenReplayGuard : public TokenReplayGuard
{
public:
    // `open` opens the store (migrated to this program's schema); called again after a failure.
    // The expired tokens are removed at most once every `sweepEvery`.
    explicit StoreTokenReplayGuard(std::function<std::unique_ptr<RecordStore>()> open,
                                   std::chrono::seconds sweepEvery = std::chrono::minutes(1));
    Outcome record(const std::string& issuer, const std::string& jti, TimePoint forgetAfter, TimePoint now) override;
    std::string lastError() const;

private:
    std::function<std::unique_ptr<RecordStore>()> m_open;
    std::chrono::seconds m_sweepEvery;
    mutable std::mutex m_mutex;
    std::unique_ptr<RecordStore> m_store;
    std::chrono::steady_clock::time_point m_failedAt {};
    std::chrono::steady_clock::time_point m_sweptAt {};
    std::string m_lastError;
};

} // namespace pylo::serve
