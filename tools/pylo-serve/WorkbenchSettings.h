#pragma once

#include "ReasonList.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pylo::serve {

// How sign-ins are paced, and failed ones slowed and then stopped, in one place.
struct SignInRules
{
    // In a row from one client address: the name is then locked at that address only, so that
    // nobody can lock a pharmacist out from elsewhere. The lock starts the count afresh.
    int failuresBeforeLock = 5;
    std::chrono::minutes lockFor { 15 };
    // After a failure of a name from any address the name's next try waits this long, doubled
    // after each further failure.
    std::chrono::seconds firstWait { 1 };
    std::chrono::seconds longestWait { 16 };
    // Sign-ins one client address may send at once, whatever the names, and one more each refill.
    int addressBurst = 10;
    std::chrono::milliseconds addressRefill { 3000 };
    // The sign-ins' own threads, so that their password checks never take the reviews' threads,
    // and how many sign-ins may wait for them; more are answered 503.
    std::size_t threads = 2;
    std::size_t longestQueue = 32;

    // How long after the last of `failures` failures the next try is taken.
    std::chrono::seconds waitAfter(long long failures) const;
};

struct WorkbenchSettings
{
    std::string webRoot; // the page's files
    // Findings of this level or above (FindingLevel.h: 3 严重 ... 0 无报道) make a prescription wait.
    int reviewThreshold = 2;
    std::chrono::seconds sessionIdle { 30 * 60 };
    std::chrono::seconds holdFor { 5 * 60 };
    // Unset: a prescription waits until someone decides it.
    std::optional<std::chrono::seconds> reviewTimeout;
    std::chrono::seconds sweepEvery { 30 }; // how often overdue prescriptions are looked for
    std::vector<ListedReason> returnReasons;
    SignInRules signIn;
    // The service's own origin ("https://pylo.example.org"), when it is known from --public-url;
    // empty: the scheme the service speaks and the request's Host.
    std::string publicOrigin;
    bool tls = false; // the service speaks HTTPS itself
    // For tests: called on a sign-in's thread before its password is checked.
    std::function<void()> beforePasswordCheck;
};

// The reasons for returning a prescription when the hospital gives none.
std::vector<ListedReason> defaultReturnReasons();

} // namespace pylo::serve
