#pragma once

#include "ReasonList.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pylo::serve {

// How failed sign-ins are slowed and then stopped, in one place.
struct SignInRules
{
    int failuresBeforeLock = 5; // in a row; the lock starts the count afresh
    std::chrono::minutes lockFor { 15 };
    std::chrono::seconds firstWait { 1 }; // after the first failure, doubled after each further one
    std::chrono::seconds longestWait { 16 };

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
};

// The reasons for returning a prescription when the hospital gives none.
std::vector<ListedReason> defaultReturnReasons();

} // namespace pylo::serve
