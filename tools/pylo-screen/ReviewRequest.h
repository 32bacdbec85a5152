#pragma once

#include "engine/ReviewBuilder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylo::screen {

inline constexpr std::int32_t kDefaultDocLevel = 3;

// A review window refuses lists this long; so does the screener, with its notice.
inline constexpr std::size_t kMaxPrescriptionItems = 2499;
inline constexpr std::size_t kMaxHistoryItems = 1999;
inline constexpr const char* kTooManyDrugs = "实在太多药了！";

// A group review as read from JSON. A drug without "drugname" gets the first
// name of kind C of its code, filled in once the database is open.
struct GroupRequest
{
    engine::GroupReviewInput input;
    std::vector<bool> prescriptionNameGiven;
    std::vector<bool> historyNameGiven;
    std::int32_t docLevel = kDefaultDocLevel;
};

// Parses the text of one review. On bad input returns nullopt and sets
// `problem` to a one-line message naming it (not JSON, where; a wrong type or
// key, which field).
std::optional<GroupRequest> parseGroupRequest(const std::string& text, std::string& problem);

bool exceedsReviewLimits(const GroupRequest& request);

// A single review as read from JSON: {"drugcode1", "drugname", "docLevel"}.
// Without a name the drug is shown under its first name of kind C.
struct SingleRequest
{
    std::int32_t drugCode = 0;
    std::optional<std::string> drugName;
    std::int32_t docLevel = kDefaultDocLevel;
};

// As parseGroupRequest, for the text of one single review.
std::optional<SingleRequest> parseSingleRequest(const std::string& text, std::string& problem);

// Whether a documentation level can be handed to a review.
bool isValidDocLevel(std::int64_t level);

} // namespace pylo::screen
