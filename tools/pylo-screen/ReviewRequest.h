#pragma once

#include "engine/ReviewBuilder.h"
#include "engine/ReviewLimits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylo::screen {

inline constexpr std::int32_t kDefaultDocLevel = 3;

// The notice of a review over the review limits.
inline constexpr const char* kTooManyDrugs = "实在太多药了！";

// The largest text of one review (a JSON review, a batch line, a drug name):
// parsing costs many times the text, so a larger one is refused unread.
inline constexpr std::size_t kMaxReviewInputBytes = 16 * 1024 * 1024;
std::string tooLargeMessage(const std::string& what);

// Who and what a review is for, as a hospital system may give it: kept by a
// service that records its reviews, never used by the review.
struct ReviewContext
{
    std::string patientId;
    std::string prescriptionId;
    std::string prescriber;
    std::string department;
};

// A group review as read from JSON. A drug without "drugname" gets the first
// name of kind C of its code, filled in once the database is open.
struct GroupRequest
{
    engine::GroupReviewInput input;
    std::vector<bool> prescriptionNameGiven;
    std::vector<bool> historyNameGiven;
    std::int32_t docLevel = kDefaultDocLevel;
    ReviewContext context;
};

// Parses the text of one review. On bad input returns nullopt and sets
// `problem` to a one-line message naming it (not JSON, where; a wrong type or
// key, which field; a value that would hide findings, such as a route set
// outside 1 ... 7 or a symptom set that is not six characters of 0 and 1; a
// dose without its unit, an unknown unit, a dose, frequency or period of zero
// or less, a patient's age, weight or creatinine out of range; a text larger
// than kMaxReviewInputBytes). Input bytes in the message are escaped.
std::optional<GroupRequest> parseGroupRequest(const std::string& text, std::string& problem);

// A single review: one drug, the name shown for it, and the level.
struct SingleRequest
{
    std::int32_t drugCode = 0;
    std::optional<std::string> drugName; // nullopt: its first name of kind C
    std::int32_t docLevel = kDefaultDocLevel;
    ReviewContext context;
};

// Checks the parts of a single review as given in text: the code a whole
// number that fits a drug code, the name no larger than
// kMaxReviewInputBytes, the level 1 ... 5. On bad input returns nullopt and
// sets `problem` to a one-line message that begins with the part's name
// ("code", "name", "docLevel").
std::optional<SingleRequest> parseSingleRequest(const std::string& code, const std::optional<std::string>& name,
                                                std::int64_t docLevel, std::string& problem);

bool exceedsReviewLimits(const GroupRequest& request);

// As parseGroupRequest, for a single review given as JSON:
// {"drugcode1", "drugname", "docLevel"}.
std::optional<SingleRequest> parseSingleRequestJson(const std::string& text, std::string& problem);

// Whether a documentation level can be handed to a review.
bool isValidDocLevel(std::int64_t level);

} // namespace pylo::screen
