#include "KeySetCache.h"

#include "UrlFetch.h"

#include <algorithm>

namespace pylo::serve {

KeySetCache::KeySetCache(KeySetFetchSettings settings)
    : m_settings(std::move(settings))
{
}

std::string KeySetCache::refusalOfUrl(const std::string& url)
{
    constexpr std::string_view kScheme = "https://";
    const std::string authority = url.starts_with(kScheme)
        ? url.substr(kScheme.size(), url.find('/', kScheme.size()) - kScheme.size())
        : std::string();
    if (authority.empty() || authority.find_first_of("@?#") != std::string::npos
        || url.find('#') != std::string::npos) {
        return "a key set URL must be https://host/path, not \"" + url + "\"";
    }
    return {};
}

std::shared_ptr<KeySetCache::Entry> KeySetCache::entryOf(const std::string& url)
{
    const std::lock_guard lock(m_mutex);
    m_used.remove(url);
    m_used.push_front(url);
    auto& entry = m_entries[url];
    if (!entry) {
        entry = std::make_shared<Entry>();
    }
    auto found = entry;
    // A call still using a set that goes keeps its own share of it.
    while (m_used.size() > std::max<std::size_t>(1, m_settings.maxSets)) {
        m_entries.erase(m_used.back());
        m_used.pop_back();
    }
    return found;
}

KeySet KeySetCache::fetch(const std::string& url) const
{
    FetchRequest request;
    request.url = url;
    request.headers = { { "Accept", "application/jwk-set+json, application/json" } };
    request.deadline = Clock::now() + m_settings.timeout;
    request.maxBodyBytes = m_settings.maxBytes;
    request.caFile = m_settings.caFile;
    const FetchAnswer answer = fetchUrl(request);
    switch (answer.failure) {
    case FetchFailure::None:
        break;
    case FetchFailure::TooLarge:
        throw TrustedClientError("it is larger than " + std::to_string(m_settings.maxBytes / 1024) + " KiB");
    case FetchFailure::TimedOut:
        throw TrustedClientError("it did not arrive within " + std::to_string(m_settings.timeout.count()) + " s");
    case FetchFailure::UntrustedCertificate:
        throw TrustedClientError("its server's certificate is not trusted for its name");
    default:
        throw TrustedClientError("its server could not be asked");
    }
    if (answer.status != 200) {
        throw TrustedClientError("its server answered " + std::to_string(answer.status));
    }
    return parseKeySet(answer.body, "at " + url);
}

std::shared_ptr<const JsonWebKey> KeySetCache::key(const std::string& url, const std::string& kid, std::string& problem)
{
    const auto entry = entryOf(url);
    const std::lock_guard lock(entry->fetching);
    const auto now = Clock::now();
    const bool current = !entry->keys.empty() && now - entry->fetchedAt < m_settings.keepFor;
    const bool mayFetch = !entry->tried || now - entry->triedAt >= m_settings.refetchAfter;
    if (mayFetch && (!current || !entry->keys.contains(kid))) {
        entry->tried = true;
        entry->triedAt = now;
        {
            const std::lock_guard countLock(m_mutex);
            ++m_fetches;
        }
        try {
            entry->keys = fetch(url);
            entry->fetchedAt = Clock::now();
            entry->error.clear();
        } catch (const TrustedClientError& e) {
            // A set fetched before stays in use for its time: a server down for a moment does not lock its clients out.
            entry->error = e.what();
        }
    }
    const bool usable = !entry->keys.empty() && Clock::now() - entry->fetchedAt < m_settings.keepFor;
    const auto found = usable ? entry->keys.find(kid) : entry->keys.end();
    if (usable && found != entry->keys.end()) {
        return found->second;
    }
    if (!entry->error.empty()) {
        problem = "the key set at " + url + " could not be fetched: " + entry->error;
    } else {
        constexpr std::size_t kLongest = 120;
        problem = "the kid \"" + kid.substr(0, kLongest) + "\" is not in the key set at " + url
            + " (fetched again at most every " + std::to_string(m_settings.refetchAfter.count()) + " s)";
    }
    return nullptr;
}

std::size_t KeySetCache::fetches() const
{
    const std::lock_guard lock(m_mutex);
    return m_fetches;
}

} // namespace pylo::serve
