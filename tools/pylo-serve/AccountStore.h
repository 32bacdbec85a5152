#pragma once

#include "SqlConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylo::serve {

// The roles of the workbench: a pharmacist decides, an auditor reads the statistics, an
// administrator may do both.
inline constexpr const char* kRoles[] = { "pharmacist", "auditor", "admin" };
bool isRole(const std::string& role);

struct Account
{
    std::string name;
    std::string role;
    std::string passwordHash;
    bool disabled = false;
    std::string createdAt;
    std::int64_t failures = 0; // failed sign-ins since the last good one or lock
    std::string lastFailureAt; // empty: none
    std::string lockedUntil; // empty: not locked
};

struct Session
{
    std::string account;
    std::string role;
    std::string csrf;
    std::string lastSeen;
    bool disabled = false; // of the account
};

// Something an account did, or that was done to it, for the audit trail.
struct AccountEvent
{
    std::string at;
    std::string account;
    std::string kind; // "sign-in", "sign-in-failed", "locked", "sign-out", "decision", "account-added", ...
    std::string client; // the client's address, or "command line"
    std::string recordId; // of a decision
    std::string detail;
};

// The accounts, sessions and events of the workbench, in the record store. Every failure throws StoreError.
class AccountStore
{
public:
    explicit AccountStore(SqlConnection& connection)
        : m_connection(connection)
    {
    }

    // False when the name is taken.
    bool add(const Account& account);
    std::optional<Account> find(const std::string& name);
    std::vector<Account> list();
    // False when there is no such account. Disabling ends the account's sessions; enabling lifts a lock.
    bool setDisabled(const std::string& name, bool disabled);
    bool setPasswordHash(const std::string& name, const std::string& hash);

    // Notes that the account is locked at some client address until the time; `setDisabled`
    // (enabling) clears it, which lifts the locks.
    void lock(const std::string& name, const std::string& until);

    // A session is kept by the SHA-256 of its id, never the id itself.
    void addSession(const std::string& idDigest, const std::string& account, const std::string& csrf,
                    const std::string& at, const std::string& client);
    std::optional<Session> session(const std::string& idDigest);
    void touchSession(const std::string& idDigest, const std::string& at);
    void removeSession(const std::string& idDigest);
    // Removes the sessions last seen before the time; returns how many.
    std::int64_t removeSessionsIdleSince(const std::string& time);

    void addEvent(const AccountEvent& event);
    // The newest first.
    std::vector<AccountEvent> events(std::size_t limit);

private:
    SqlConnection& m_connection;
};

} // namespace pylo::serve
