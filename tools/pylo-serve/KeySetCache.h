#pragma once

#include "JwtVerifier.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace pylo::serve {

struct KeySetFetchSettings
{
    std::chrono::seconds timeout { 5 }; // for the whole fetch of one set
    std::string caFile; // the certificates that vouch for the servers; empty: the system's
    std::size_t maxBytes = 256 * 1024; // of one set
    std::chrono::seconds keepFor { 300 }; // a set fetched is used this long, then fetched again
    std::chrono::seconds refetchAfter { 60 }; // the least time between two fetches of one URL
    std::size_t maxSets = 32; // sets kept at once; the one used longest ago goes first
};

// The key sets that trusted clients publish at HTTPS URLs (named by a token's
// `jku`), fetched with the server's certificate checked, within a time and a
// size, and kept for a while. A URL is fetched at most once per
// `refetchAfter`, whatever tokens name it: a kid that is not in the set, or a
// server that fails, does not make every call wait for the network.
class KeySetCache
{
public:
    explicit KeySetCache(KeySetFetchSettings settings);

    // The key `kid` of the set at `url`; null with the reason in `problem` when
    // the set cannot be had or lacks it. Waits for the fetch when one is due.
    std::shared_ptr<const JsonWebKey> key(const std::string& url, const std::string& kid, std::string& problem);

    // How many times a set was fetched (asked of its server), for the log and the tests.
    std::size_t fetches() const;

    // Whether `url` is one this cache may fetch (https://host/...); the reason when it is not.
    static std::string refusalOfUrl(const std::string& url);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        std::mutex fetching; // one fetch of a URL at a time; the others wait for it
        KeySet keys;
        Clock::time_point fetchedAt {}; // of `keys`
        Clock::time_point triedAt {};
        bool tried = false;
        std::string error; // of the last fetch, when it failed
    };

    std::shared_ptr<Entry> entryOf(const std::string& url);
    KeySet fetch(const std::string& url) const;

    KeySetFetchSettings m_settings;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Entry>> m_entries;
    std::list<std::string> m_used; // URLs, the one used last at the front
    std::size_t m_fetches = 0;
};

} // namespace pylo::serve
