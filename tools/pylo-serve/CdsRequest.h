#pragma once

#include "FhirFetcher.h"
#include "ReviewRequest.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::serve {

class LoadedReference;

// The drug-code system used when a hospital system does not name its own.
inline constexpr const char* kDefaultCodeSystem = "urn:pylo:drugcode1";

// A request a CDS client sent that cannot be read; the message names why.
class CdsInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Data a CDS call needs that it neither sent nor lets the service fetch; the message names it.
class CdsDataMissing : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The prefetch templates of the services: each key and its FHIR query.
nlohmann::json cdsPrefetchTemplates();

// A medication or substance as the hospital system names it, and the drug it
// was matched to, if any.
struct CdsDrug
{
    std::string label; // the order's own name for it
    std::optional<std::int32_t> drugCode;
    std::string name; // the name it is reviewed under
    std::string problem; // why it could not be matched
    std::string reference; // "MedicationRequest/id" of a draft order
};

struct CdsAllergy
{
    CdsDrug substance;
    std::string parId; // the six symptom flags
    std::string otherText; // manifestations that are none of the five named symptoms
};

// A draft order or an allergy of the call that was not used, and why.
struct CdsLeftOut
{
    std::string what; // "医嘱" or "过敏史"
    std::string label; // its own name for the drug
    std::string reason; // the status that kept it out, e.g. "状态 cancelled"
};

struct CdsReview
{
    std::vector<CdsDrug> orders; // the draft orders whose findings are shown
    std::vector<CdsDrug> alongside; // other drafts and current medications
    std::vector<CdsAllergy> allergies;
    std::vector<CdsLeftOut> leftOut;
};

// Fetches a search of the patient's data ("MedicationRequest?patient=p1&status=active") from the
// FHIR server of the call. Throws CdsDataMissing.
using CdsFetch = std::function<nlohmann::json(const std::string& query)>;

// The fetch from the call's fhirServer with its fhirAuthorization access token, for
// `caller` ("jwt:ISSUER", "token", ...); none when the call names no server. Throws CdsInputError.
CdsFetch cdsFetchOf(const nlohmann::json& call, const FhirFetchSettings& settings, const std::string& caller);

// Reads a CDS Hooks call for a hook: its draft orders (a Bundle of
// MedicationRequest in context.draftOrders; for order-select, the selected
// ones are shown, the others reviewed alongside) and, from any prefetch
// entry, the current medications and the allergies. Only resources of
// context.patientId are read; drafts no longer meant and allergies not
// current or not confirmed are left out. What a prefetch key misses or
// holds no FHIR data for is fetched with `fetch`, when there is one. Throws
// CdsInputError, and CdsDataMissing when data is missing and cannot be fetched.
CdsReview readCdsReview(const nlohmann::json& call, std::string_view hook, const std::string& codeSystem,
                        const LoadedReference& reference, const CdsFetch& fetch = {});

// The group review of the matched drugs, orders first, with their names.
screen::GroupRequest groupRequestOf(const CdsReview& review, std::int32_t docLevel);

// The six symptom flags (drug rash, shock, asthma, nausea, anaemia, other) of
// a list of reaction manifestation texts and codes; what none of the first
// five covers is "other" and returned in `otherText`.
std::string symptomFlagsOf(const std::vector<std::string>& manifestations, std::string& otherText);

} // namespace pylo::serve
