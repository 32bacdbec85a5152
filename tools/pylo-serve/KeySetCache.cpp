#include "KeySetCache.h"

#include "FetchDeadline.h"

#include <algorithm>
#include <httplib.h>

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
    const auto pathStart = url.find('/', std::string_view("https://").size());
    const std::string origin = url.substr(0, pathStart);
    const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    httplib::Client client(origin);
    const auto deadline = Clock::now() + m_settings.timeout;
    client.set_connection_timeout(m_settings.timeout);
    client.set_read_timeout(m_settings.timeout);
    client.set_write_timeout(m_settings.timeout);
    client.set_follow_location(false);
    client.enable_server_certificate_verification(true);
    if (!m_settings.caFile.empty()) {
        client.set_ca_cert_path(m_settings.caFile);
    }
    const FetchDeadline watch(deadline, [&client] { client.stop(); });
    std::string body;
    bool tooLarge = false;
    bool tooLate = false;
    const auto result = client.Get(path, { { "Accept", "application/jwk-set+json, application/json" } },
                                   [&](const char* data, std::size_t size) {
                                       // A server that drips its answer is cut off at the deadline.
                                       if (Clock::now() > deadline) {
                                           tooLate = true;
                                           return false;
                                       }
                                       if (body.size() + size > m_settings.maxBytes) {
                                           tooLarge = true;
                                           return false;
                                       }
                                       body.append(data, size);
                                       return true;
                                   });
    if (tooLarge) {
        throw TrustedClientError("it is larger than " + std::to_string(m_settings.maxBytes / 1024) + " KiB");
    }
    if (tooLate || watch.passed()) {
        throw TrustedClientError("it did not arrive within " + std::to_string(m_settings.timeout.count()) + " s");
    }
    if (!result) {
        throw TrustedClientError(result.error() == httplib::Error::SSLServerVerification
                                     ? std::string("its server's certificate is not trusted for its name")
                                     : "its server could not be asked: " + httplib::to_string(result.error()));
    }
    if (result->status != 200) {
        throw TrustedClientError("its server answered " + std::to_string(result->status));
    }
    return parseKeySet(body, "at " + url);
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
