#pragma once

#include "WorkbenchSettings.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pylo::serve {

// Who may try to sign in, and when, kept in memory: a rate per client address whatever the name,
// a short wait after each failure of a name from any address, and a lock of a name at one address
// after too many failures from there. It never asks whether the name is an account, so a known
// and an unknown name are slowed and locked alike; and the failures of one address never lock
// out the others. Every call may come from any thread.
class SignInThrottle
{
public:
    using Clock = std::chrono::system_clock;

    explicit SignInThrottle(SignInRules rules);

    // Takes one try of the address; the wait until it may try again when its tries are spent.
    std::optional<std::chrono::seconds> takeAddressTry(const std::string& address, Clock::time_point now);

    struct Refusal
    {
        bool locked = false; // the name is locked at this address; else it waits after a failure
        Clock::duration left {};
    };
    // Why the name may not be tried from the address now; nullopt when it may.
    std::optional<Refusal> refusal(const std::string& name, const std::string& address, Clock::time_point now);

    // Counts a failed try; true when it locks the name at the address.
    bool countFailure(const std::string& name, const std::string& address, Clock::time_point now);
    // A good try: the name's failures from anywhere are forgotten, and its lock at this address.
    void signedIn(const std::string& name, const std::string& address);
    // Lifts the lock of the name at the address (an administrator enabled the account).
    void unlock(const std::string& name, const std::string& address);

    // The entries kept at most in each table: beyond them the stalest are forgotten.
    static constexpr std::size_t kMostEntries = 100000;

private:
    struct Failures
    {
        long long count = 0;
        Clock::time_point last;
        Clock::time_point lockedUntil; // of a name at an address
    };
    using Pair = std::pair<std::string, std::string>; // name, address

    // Failures older than the lock's length are forgotten: an attack paused that long starts afresh.
    bool stale(const Failures& failures, Clock::time_point now) const;
    template<typename Key> void makeRoom(std::map<Key, Failures>& table, Clock::time_point now);

    SignInRules m_rules;
    std::mutex m_mutex;
    std::map<std::string, Clock::time_point> m_addresses; // when each address has all its tries again
    std::map<std::string, Failures> m_names;
    std::map<Pair, Failures> m_pairs;
};

} // namespace pylo::serve
