/*
 * Keeps accounts, their sessions and an event trail in SQL tables, through one connection that the
 * caller owns and that must outlive the store. Values travel as bound parameters, and rows are
 * read back by column position, so each SELECT list and the code that reads it must change
 * together. A change that touches both an account and its sessions runs in one transaction. Times
 * come from the caller; nothing here reads a clock.
 */
#include "AccountStore.h"

#include "RecordWriter.h"

#include <algorithm>

namespace pylo::serve {

namespace {

// NULL and an empty text read back alike, as an empty text.
std::string text(const std::optional<std::string>& value)
{
    return value.value_or(std::string());
}

// The counterpart of text(): an empty optional value is stored as NULL and reads back as empty.
SqlValue orNull(const std::string& value)
{
    return value.empty() ? SqlValue(nullptr) : SqlValue(value);
}

// accountOf reads these columns by index, so their order must match its row[0] to row[7].
constexpr const char* kAccountColumns
    = "name, role, password_hash, disabled, created_at, failures, last_failure_at, locked_until";

// A NULL failure count is taken as 0, because std::stoll throws on an empty text.
Account accountOf(const SqlRow& row)
{
    return { text(row[0]),        text(row[1]), text(row[2]),
             text(row[3]) == "1", text(row[4]), std::stoll(text(row[5]).empty() ? "0" : text(row[5])),
             text(row[6]),        text(row[7]) };
}

} // namespace

bool isRole(const std::string& role)
{
    return std::find(std::begin(kRoles), std::end(kRoles), role) != std::end(kRoles);
}

// A taken name makes the insert change no row, so the count is 0 and the result false, not an
// error. The new row starts enabled and with no failures, whatever the given account says in those
// fields.
bool AccountStore::add(const Account& account)
{
    return m_connection.run("INSERT INTO accounts (name, role, password_hash, disabled, created_at, failures) VALUES "
                            "($1, $2, $3, 0, $4, 0) ON CONFLICT DO NOTHING",
                            { account.name, account.role, account.passwordHash, account.createdAt })
        == 1;
}

std::optional<Account> AccountStore::find(const std::string& name)
{
    const auto rows
        = m_connection.query(std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE name = $1", { name });
    if (rows.empty()) {
        return std::nullopt;
    }
    return accountOf(rows.front());
}

std::vector<Account> AccountStore::list()
{
    std::vector<Account> accounts;
    for (const auto& row :
         m_connection.query(std::string("SELECT ") + kAccountColumns + " FROM accounts ORDER BY name", {})) {
        accounts.push_back(accountOf(row));
    }
    return accounts;
}

// Both directions clear the failure count and the lock. The update and the removal of sessions
// commit together, so a disabled account is not left with sessions if the second statement throws.
bool AccountStore::setDisabled(const std::string& name, bool disabled)
{
    SqlTransaction transaction(m_connection);
    const bool found
        = m_connection.run("UPDATE accounts SET disabled = $2, failures = 0, last_failure_at = NULL, locked_until = "
                           "NULL WHERE name = $1",
                           { name, std::int64_t { disabled ? 1 : 0 } })
        == 1;
    if (found && disabled) {
        m_connection.run("DELETE FROM sessions WHERE account = $1", { name });
    }
    transaction.commit();
    return found;
}

bool AccountStore::setPasswordHash(const std::string& name, const std::string& hash)
{
    SqlTransaction transaction(m_connection);
    // Just the hash changes here: a lock or a failure count stays as it was.
    const bool found = m_connection.run("UPDATE accounts SET password_hash = $2 WHERE name = $1", { name, hash }) == 1;
    // A new password ends the sessions the old one opened.
    m_connection.run("DELETE FROM sessions WHERE account = $1", { name });
    transaction.commit();
    return found;
}

// The failure count starts again from 0 with the lock, so failures from before it don't count
// towards the next one.
void AccountStore::lock(const std::string& name, const std::string& until)
{
    m_connection.run("UPDATE accounts SET locked_until = $2, failures = 0, last_failure_at = NULL WHERE name = $1",
                     { name, until });
}

void AccountStore::addSession(const std::string& idDigest, const std::string& account, const std::string& csrf,
                              const std::string& at, const std::string& client)
{
    // $4 is used twice: a new session was last seen when it was created.
    m_connection.run("INSERT INTO sessions (id_hash, account, csrf, created_at, last_seen, client) VALUES ($1, $2, $3, "
                     "$4, $4, $5)",
                     { idDigest, account, csrf, at, orNull(client) });
}

// Role and disabled flag are read from the account at each look-up, not stored with the session,
// so a change to the account shows in sessions already open.
std::optional<Session> AccountStore::session(const std::string& idDigest)
{
    const auto rows = m_connection.query("SELECT s.account, a.role, s.csrf, s.last_seen, a.disabled FROM sessions s "
                                         "JOIN accounts a ON a.name = s.account WHERE s.id_hash = $1",
                                         { idDigest });
    if (rows.empty()) {
        return std::nullopt;
    }
    const SqlRow& row = rows.front();
    return Session { text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4]) == "1" };
}

// The time moves forward only: a request that finishes late with an older time changes nothing.
void AccountStore::touchSession(const std::string& idDigest, const std::string& at)
{
    m_connection.run("UPDATE sessions SET last_seen = $2 WHERE id_hash = $1 AND last_seen < $2", { idDigest, at });
}

void AccountStore::removeSession(const std::string& idDigest)
{
    m_connection.run("DELETE FROM sessions WHERE id_hash = $1", { idDigest });
}

// The comparison is strict, so a session last seen exactly at the time is kept.
std::int64_t AccountStore::removeSessionsIdleSince(const std::string& time)
{
    return m_connection.run("DELETE FROM sessions WHERE last_seen < $1", { time });
}

void AccountStore::addEvent(const AccountEvent& event)
{
    m_connection.run("INSERT INTO account_events (id, at, account, kind, client, record_id, detail) VALUES ($1, $2, "
                     "$3, $4, $5, $6, $7)",
                     { newUuid(), event.at, event.account, event.kind, orNull(event.client), orNull(event.recordId),
                       orNull(event.detail) });
}

// The id settles the order of events with equal times, so that repeated reads and the cut at the
// limit give the same rows.
std::vector<AccountEvent> AccountStore::events(std::size_t limit)
{
    std::vector<AccountEvent> events;
    for (const auto& row : m_connection.query("SELECT at, account, kind, client, record_id, detail FROM "
                                              "account_events ORDER BY at DESC, id DESC LIMIT $1",
                                              { static_cast<std::int64_t>(limit) })) {
        events.push_back({ text(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4]), text(row[5]) });
    }
    return events;
}

} // namespace pylo::serve
