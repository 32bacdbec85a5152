/*
 * Reads a CDS Hooks call into the drugs and allergies to review, and turns those into a group
 * request. readCdsReview checks the call, reads the draft orders, then gets the patient's other
 * data from the prefetch or through the fetch function that cdsFetchOf makes. Each drug or
 * substance is matched to a drug code by code first and by name second. What can't be matched
 * stays in the result without a code, so that it can be reported; a malformed call or missing data
 * throws. The JSON helpers hand out pointers into the call, which must stay unchanged meanwhile.
 */
#include "CdsRequest.h"

#include "FhirFetcher.h"
#include "LoadedReference.h"
#include "engine/ParId.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>

namespace pylo::serve {

namespace {

using nlohmann::json;

// A missing key, a JSON null and an object that is no object at all give the same null pointer, so
// callers can chain look-ups without testing types.
const json* member(const json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A value of another type, such as a number, counts as empty.
std::string stringMember(const json& object, const char* key)
{
    const json* value = member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

// The items may be of any JSON type; member() copes with those that are not objects.
std::vector<const json*> arrayMember(const json& object, const char* key)
{
    std::vector<const json*> items;
    if (const json* value = member(object, key); value != nullptr && value->is_array()) {
        for (const auto& item : *value) {
            items.push_back(&item);
        }
    }
    return items;
}

// The whole text must be a number that fits 32 bits: "12" passes, while "12a", " 12", "+12",
// "99999999999" and an empty text give no number.
std::optional<std::int32_t> codeNumber(const std::string& text)
{
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

// Names to match, in order: the codeable's text, then the codings' displays,
// then a reference's display.
CdsDrug matchConcept(const json* codeable, const std::string& referenceDisplay, const std::string& codeSystem,
                     const LoadedReference& reference)
{
    CdsDrug drug;
    std::vector<std::string> names;
    std::vector<std::string> codes;
    if (codeable != nullptr) {
        if (auto text = stringMember(*codeable, "text"); !text.empty()) {
            names.push_back(text);
        }
        for (const json* coding : arrayMember(*codeable, "coding")) {
            if (auto display = stringMember(*coding, "display"); !display.empty()) {
                names.push_back(display);
            }
            const std::string code = stringMember(*coding, "code");
            // Only codes of the configured system are looked up. A code of another system serves
            // as a label, and just while nothing better is known.
            if (stringMember(*coding, "system") == codeSystem && !code.empty()) {
                codes.push_back(code);
            } else if (!code.empty() && names.empty()) {
                drug.label = stringMember(*coding, "system") + "|" + code;
            }
        }
    }
    if (!referenceDisplay.empty()) {
        names.push_back(referenceDisplay);
    }
    // The label is what the user sees, so a readable name goes before a code, and a drug with
    // neither still gets a text.
    if (!names.empty()) {
        drug.label = names.front();
    } else if (!codes.empty()) {
        drug.label = codeSystem + "|" + codes.front();
    } else if (drug.label.empty()) {
        drug.label = "(未命名)";
    }

    // Codes go before names because a code is exact. The first one that the dictionary has a
    // Chinese name for decides, and the drug takes that name; one that is no number or is unknown
    // leaves its problem and the next is tried.
    for (const auto& code : codes) {
        const auto number = codeNumber(code);
        auto name = number ? reference.chineseName(*number) : std::nullopt;
        if (name) {
            drug.drugCode = number;
            drug.name = *name;
            return drug;
        }
        drug.problem = "药品编码 " + code + " 不在药品名称字典中";
    }
    // A name counts only when it stands for exactly one code. With two or more codes nothing is
    // guessed: the next name is tried, and the ambiguity is reported only if no earlier problem
    // was noted.
    for (const auto& name : names) {
        const auto found = reference.codesNamed(name);
        if (found.size() == 1) {
            drug.drugCode = found.front();
            // The drug keeps the name as the call wrote it, unlike a match by code.
            drug.name = name;
            // A problem left by an unknown code no longer matters once a name has matched.
            drug.problem.clear();
            return drug;
        }
        if (found.size() > 1 && drug.problem.empty()) {
            drug.problem = "名称“" + name + "”对应多个药品编码";
        }
    }
    if (drug.problem.empty()) {
        drug.problem = "药品名称字典中没有此名称";
    }
    return drug;
}

// A reference such as "#med1" means the resource with id "med1" inside the same resource; other
// references give null.
const json* containedResource(const json& resource, const std::string& reference)
{
    if (!reference.starts_with("#")) {
        return nullptr;
    }
    for (const json* contained : arrayMember(resource, "contained")) {
        if (stringMember(*contained, "id") == reference.substr(1)) {
            return contained;
        }
    }
    return nullptr;
}

// MedicationRequest and MedicationStatement name their drug the same way.
CdsDrug matchMedication(const json& resource, const std::string& codeSystem, const LoadedReference& reference)
{
    // The concept wins when both forms are present.
    if (const json* codeable = member(resource, "medicationCodeableConcept")) {
        return matchConcept(codeable, {}, codeSystem, reference);
    }
    if (const json* medicationReference = member(resource, "medicationReference")) {
        // A medication that is not contained is not fetched: its reference is matched by the
        // display text alone.
        const json* medication = containedResource(resource, stringMember(*medicationReference, "reference"));
        return matchConcept(medication != nullptr ? member(*medication, "code") : nullptr,
                            stringMember(*medicationReference, "display"), codeSystem, reference);
    }
    // Without either form the result is an unmatched drug, so the order is still reported rather
    // than dropped.
    return matchConcept(nullptr, {}, codeSystem, reference);
}

// Resources of a Bundle, or the resource itself.
std::vector<const json*> resourcesOf(const json& value)
{
    // A single resource is treated as a list of one, so callers need not tell the two apart.
    if (stringMember(value, "resourceType") != "Bundle") {
        return { &value };
    }
    std::vector<const json*> resources;
    for (const json* entry : arrayMember(value, "entry")) {
        if (const json* resource = member(*entry, "resource"); resource != nullptr && resource->is_object()) {
            resources.push_back(resource);
        }
    }
    return resources;
}

// A member the hook requires: a text that is not empty.
std::string requiredText(const json& object, const char* key, const char* where)
{
    // where is the prefix of the key in messages, such as "context.", or empty for a member of the
    // call itself.
    const json* value = member(object, key);
    if (value == nullptr) {
        throw CdsInputError(std::string("the request has no \"") + where + key + "\"");
    }
    if (!value->is_string() || value->get<std::string>().empty()) {
        throw CdsInputError(std::string(where) + key + " must be a text that is not empty");
    }
    return value->get<std::string>();
}

bool oneOf(const std::string& value, std::initializer_list<const char*> values)
{
    return std::any_of(values.begin(), values.end(), [&](const char* candidate) { return value == candidate; });
}

// Orders and statements no longer taken are not reviewed.
bool isTaken(const json& resource)
{
    // A resource without a status counts as taken, so doubt leads to a review and not to an
    // omission.
    const std::string status = stringMember(resource, "status");
    return !oneOf(status, { "stopped", "completed", "cancelled", "entered-in-error", "not-taken", "revoked" });
}

// The codes of a status: the codings of a CodeableConcept (FHIR R4), or a plain code (STU3).
std::vector<std::string> statusCodes(const json& resource, const char* key)
{
    std::vector<std::string> codes;
    if (const json* status = member(resource, key); status != nullptr && status->is_string()) {
        codes.push_back(status->get<std::string>());
    } else if (status != nullptr) {
        for (const json* coding : arrayMember(*status, "coding")) {
            codes.push_back(stringMember(*coding, "code"));
        }
    }
    return codes;
}

// Why an allergy is not used: not current, or not confirmed; empty when it is used.
std::string unusedAllergyReason(const json& allergy)
{
    // One matching code is enough, and an allergy without any status is used. The clinical status
    // is tried first, so it gives the reason when both apply.
    for (const auto& code : statusCodes(allergy, "clinicalStatus")) {
        if (oneOf(code, { "inactive", "resolved" })) {
            return "临床状态 " + code;
        }
    }
    for (const auto& code : statusCodes(allergy, "verificationStatus")) {
        if (oneOf(code, { "refuted", "entered-in-error" })) {
            return "核实状态 " + code;
        }
    }
    return {};
}

// Without an id the result ends in '/', as in "MedicationRequest/"; cancelSuggestions relies on
// this to pass over such orders.
std::string referenceOf(const json& resource)
{
    return stringMember(resource, "resourceType") + "/" + stringMember(resource, "id");
}

// The patient reference of a resource ("Patient/ID", maybe absolute or with a version); empty when it has none.
std::string patientReferenceOf(const json& resource)
{
    // FHIR names the patient of an allergy "patient" and that of medication requests and
    // statements "subject".
    const char* key = stringMember(resource, "resourceType") == "AllergyIntolerance" ? "patient" : "subject";
    const json* patient = member(resource, key);
    return patient == nullptr ? std::string() : stringMember(*patient, "reference");
}

// For patient "12", "Patient/12", an absolute reference ending in "/Patient/12" and
// "Patient/12/_history/3" match. "Patient/112" does not, because the whole last part is compared.
bool namesPatient(std::string_view reference, const std::string& patientId)
{
    if (const auto history = reference.find("/_history/"); history != std::string_view::npos) {
        reference = reference.substr(0, history);
    }
    const std::string local = "Patient/" + patientId;
    return reference == local || reference.ends_with("/" + local);
}

// A resource of another patient than the one of the call is refused, not left out: the call is wrong.
// A resource that names no patient is taken as the call's.
void checkPatient(const json& resource, const std::string& patientId)
{
    const std::string patient = patientReferenceOf(resource);
    if (!patient.empty() && !namesPatient(patient, patientId)) {
        const std::string id = stringMember(resource, "id");
        throw CdsInputError(
            (id.empty() ? stringMember(resource, "resourceType") + " (without id)" : referenceOf(resource))
            + " belongs to " + patient + ", not to the patient of the call (context.patientId \"" + patientId + "\")");
    }
}

// What tells one resource from another: its type and id, or, without an id, its whole text.
std::string identityOf(const json& resource)
{
    // Object keys are kept sorted by this JSON type, so two copies that differ only in member
    // order give the same text. The replace handler keeps invalid UTF-8 from throwing here.
    return stringMember(resource, "id").empty() ? resource.dump(-1, ' ', false, json::error_handler_t::replace)
                                                : referenceOf(resource);
}

// Only A to Z change, whatever the locale, so the bytes of Chinese text pass through untouched.
std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Whether an OperationOutcome tells of an error, not just a warning.
bool reportsError(const json& outcome)
{
    for (const json* issue : arrayMember(outcome, "issue")) {
        if (oneOf(stringMember(*issue, "severity"), { "error", "fatal" })) {
            return true;
        }
    }
    return false;
}

// Why the data of a prefetch key (or fetched for it) cannot be used: not a FHIR resource or Bundle, or
// incomplete; empty when it can.
std::string problemOfData(const std::string& where, const json& value)
{
    const std::string type = stringMember(value, "resourceType");
    if (type.empty()) {
        return where + " is not a FHIR resource or Bundle";
    }
    // An OperationOutcome in place of the data is a failure whatever its severity. Inside a Bundle
    // it may be a mere warning, so there only "error" and "fatal" count.
    if (type == "OperationOutcome") {
        return where + " holds an OperationOutcome: the client could not fetch the data";
    }
    for (const json* resource : resourcesOf(value)) {
        if (stringMember(*resource, "resourceType") == "OperationOutcome" && reportsError(*resource)) {
            return where + " holds an OperationOutcome with an error: the data is incomplete";
        }
    }
    return {};
}

// The query of a prefetch template for the patient of the call.
std::string queryFor(std::string query, const std::string& patientId)
{
    constexpr std::string_view kPatient = "{{context.patientId}}";
    for (auto at = query.find(kPatient); at != std::string::npos; at = query.find(kPatient, at)) {
        // Encoding keeps characters such as '&' in an id from being read as part of the query.
        const std::string encoded = percentEncoded(patientId);
        query.replace(at, kPatient.size(), encoded);
        // The search goes on behind the inserted id, so inserted text is not searched again.
        at += encoded.size();
    }
    return query;
}

// The FHIR data of each prefetch key, null for none: what the call prefetched, else what `fetch` brings.
json dataOfCall(const json& call, const std::string& patientId, const CdsFetch& fetch)
{
    const json templates = cdsPrefetchTemplates();
    const json* prefetch = member(call, "prefetch");
    json data = json::object();
    // The templates decide which keys are read: other keys in the prefetch are ignored. Each key
    // is settled by itself, so a call may bring two and have the third fetched.
    for (const auto& [key, templateQuery] : templates.items()) {
        const std::string where = "prefetch." + key;
        std::string problem;
        if (prefetch == nullptr) {
            problem = "the request has no prefetch";
        } else if (!prefetch->is_object()) {
            problem = std::string("prefetch must be an object of FHIR data by key, not a ") + prefetch->type_name();
        } else if (const auto found = prefetch->find(key); found == prefetch->end()) {
            problem = where + " is missing";
        } else if (found->is_null()) {
            // An explicit null is an answer and is not fetched; a missing key is not an answer.
            data[key] = nullptr; // the client has no such data
        } else {
            problem = problemOfData(where, *found);
            if (problem.empty()) {
                data[key] = *found;
            }
        }
        if (problem.empty()) {
            continue;
        }
        const std::string query = queryFor(templateQuery.get<std::string>(), patientId);
        // The empty function from cdsFetchOf means the call named no server, so the gap cannot be
        // filled and the call is refused.
        if (!fetch) {
            throw CdsDataMissing(problem + " (the service needs " + templateQuery.get<std::string>()
                                 + " prefetched, or a fhirServer to fetch it from)");
        }
        json fetched = fetch(query);
        // Fetched data must pass the same test as prefetched data. There is no second try, and the
        // message gives both reasons.
        if (const std::string fetchProblem = problemOfData("the answer of fhirServer to " + query, fetched);
            !fetchProblem.empty()) {
            throw CdsDataMissing(fetchProblem + " (fetched because " + problem + ")");
        }
        data[key] = std::move(fetched);
    }
    return data;
}

CdsAllergy readAllergy(const json& allergy, const std::string& codeSystem, const LoadedReference& reference)
{
    CdsAllergy read;
    read.substance = matchConcept(member(allergy, "code"), {}, codeSystem, reference);
    std::vector<std::string> manifestations;
    for (const json* reaction : arrayMember(allergy, "reaction")) {
        for (const json* manifestation : arrayMember(*reaction, "manifestation")) {
            // Text, displays and codes are joined into one string, so that symptomFlagsOf finds a
            // sign in whichever of them names it.
            std::string described = stringMember(*manifestation, "text");
            for (const json* coding : arrayMember(*manifestation, "coding")) {
                described += " " + stringMember(*coding, "display") + " " + stringMember(*coding, "code");
            }
            manifestations.push_back(described);
        }
    }
    // With no manifestation the symptom is unknown, and all six flags are set; otherwise only
    // those that the manifestations name.
    read.parId = manifestations.empty() ? "111111" : symptomFlagsOf(manifestations, read.otherText);
    return read;
}

} // namespace

// The keys are also the ones dataOfCall looks for in the prefetch, and the queries are what it
// fetches when a key is missing, so both uses change together.
json cdsPrefetchTemplates()
{
    return { { "medications", "MedicationRequest?patient={{context.patientId}}&status=active" },
             { "statements", "MedicationStatement?patient={{context.patientId}}&status=active" },
             { "allergies", "AllergyIntolerance?patient={{context.patientId}}" } };
}

// Gives an empty function when the call names no server; the call may still succeed if its
// prefetch is complete.
CdsFetch cdsFetchOf(const json& call, const FhirFetchSettings& settings, const std::string& caller)
{
    const json* server = member(call, "fhirServer");
    if (server == nullptr) {
        return {};
    }
    if (!server->is_string() || server->get<std::string>().empty()) {
        throw CdsInputError("fhirServer must be a text: the base URL of a FHIR server");
    }
    std::string accessToken;
    if (const json* authorization = member(call, "fhirAuthorization")) {
        accessToken = stringMember(*authorization, "access_token");
        // Authorization is optional, but once given it must hold a token: going on without one
        // would hide the mistake until the server refuses.
        if (accessToken.empty()) {
            throw CdsInputError("fhirAuthorization must be an object with an access_token");
        }
        // The type is compared without regard to case, and a missing one is accepted.
        if (const std::string type = lowerAscii(stringMember(*authorization, "token_type"));
            !type.empty() && type != "bearer") {
            throw CdsInputError("fhirAuthorization.token_type must be Bearer, not \""
                                + stringMember(*authorization, "token_type") + "\"");
        }
    }
    // The time of --fhir-timeout and the size are for all that one call fetches, however many queries and pages.
    FhirCallBudget budget { std::chrono::steady_clock::now() + settings.timeout, settings.maxBytes };
    // The function holds its own URL, caller, token and budget, so it doesn't depend on the JSON
    // of the call, and the one budget stays with it from query to query.
    return [fetcher = FhirFetcher(settings), base = server->get<std::string>(), caller, accessToken,
            budget](const std::string& query) mutable {
        return fetcher.search(base, caller, accessToken, query, budget);
    };
}

// Flags 0 to 4 follow the rows of kSigns, and flag 5 stands for anything else. The manifestations
// "Skin rash" and "dizziness" give "100001" with "dizziness" as the other text.
std::string symptomFlagsOf(const std::vector<std::string>& manifestations, std::string& otherText)
{
    // Words and SNOMED CT codes of drug rash, shock, asthma, nausea and anaemia.
    static const std::array<std::vector<std::string>, 5> kSigns { {
        { "rash", "urticaria", "hives", "eruption", "exanthem", "dermatitis", "皮疹", "药疹", "荨麻疹", "271807003",
          "126485001", "247472004", "271757001" },
        { "anaphyla", "shock", "休克", "39579001", "27942005", "417516000" },
        { "asthma", "bronchospasm", "wheez", "哮喘", "支气管痉挛", "195967001", "4386001", "56018004" },
        { "nausea", "vomit", "恶心", "呕吐", "422587007", "422400008" },
        { "anemia", "anaemia", "贫血", "271737000" },
    } };
    std::string flags = "000000";
    otherText.clear();
    for (const auto& described : manifestations) {
        const std::string lower = lowerAscii(described);
        bool named = false;
        for (std::size_t i = 0; i < kSigns.size(); ++i) {
            for (const auto& sign : kSigns[i]) {
                // Signs are found anywhere in the text, so "anaphyla" covers both anaphylaxis and
                // anaphylactic. They must be written in lower case, as the text has been lowered.
                // One manifestation can set several flags.
                if (lower.find(sign) != std::string::npos) {
                    flags[i] = '1';
                    named = true;
                }
            }
        }
        if (!named) {
            flags[5] = '1';
            // readAllergy puts blanks between the parts even when a part is empty, so the ends are
            // trimmed. A text of blanks alone sets the flag but adds no words.
            const auto first = described.find_first_not_of(' ');
            const auto last = described.find_last_not_of(' ');
            if (first != std::string::npos) {
                otherText += (otherText.empty() ? "" : "、") + described.substr(first, last - first + 1);
            }
        }
    }
    return flags;
}

// The order matters: the call and its drafts are checked before any data is fetched, so a
// malformed call costs no query, and drafts are noted first so that the same order in the
// patient's data is not reviewed a second time.
CdsReview readCdsReview(const json& call, std::string_view hook, const std::string& codeSystem,
                        const LoadedReference& reference, const CdsFetch& fetch)
{
    if (!call.is_object()) {
        throw CdsInputError("the request must be a JSON object");
    }
    const std::string calledHook = requiredText(call, "hook", "");
    if (calledHook != hook) {
        throw CdsInputError("this service answers the hook \"" + std::string(hook) + "\", not \"" + calledHook + "\"");
    }
    const json* context = member(call, "context");
    if (context == nullptr || !context->is_object()) {
        throw CdsInputError("the request has no \"context\" object");
    }
    // These two are required by the hook but not used further here, so only their presence is
    // checked.
    requiredText(call, "hookInstance", "");
    requiredText(*context, "userId", "context.");
    const std::string patientId = requiredText(*context, "patientId", "context.");
    const json* drafts = member(*context, "draftOrders");
    if (drafts == nullptr) {
        throw CdsInputError("the request has no \"context.draftOrders\"");
    }
    if (stringMember(*drafts, "resourceType") != "Bundle") {
        throw CdsInputError("context.draftOrders must be a FHIR Bundle");
    }
    // For order-select every order shown is named in the selections; the others are reviewed alongside.
    const bool selecting = hook == "order-select";
    // Left empty for other hooks, where every draft still valid counts as shown.
    std::set<std::string> selections;
    if (selecting) {
        const json* selected = member(*context, "selections");
        if (selected == nullptr || !selected->is_array()) {
            throw CdsInputError("the request has no \"context.selections\" (an array of order references)");
        }
        for (const json& selection : *selected) {
            if (!selection.is_string() || selection.get<std::string>().empty()) {
                throw CdsInputError(std::string("context.selections must hold order references such as "
                                                "\"MedicationRequest/123\", not a ")
                                    + selection.type_name() + " or an empty text");
            }
            selections.insert(selection.get<std::string>());
        }
    }

    CdsReview review;
    std::set<std::string> draftReferences;
    // A resource sent twice (the same order in two entries, or in two prefetch results) is reviewed once.
    std::set<std::string> seen;
    for (const json* resource : resourcesOf(*drafts)) {
        // The type is tested first, so resources of other types are not noted as seen.
        if (stringMember(*resource, "resourceType") != "MedicationRequest"
            || !seen.insert(identityOf(*resource)).second) {
            continue;
        }
        // The patient is checked before the status, so even a cancelled draft of another patient
        // refuses the call.
        checkPatient(*resource, patientId);
        draftReferences.insert(referenceOf(*resource));
        CdsDrug drug = matchMedication(*resource, codeSystem, reference);
        drug.reference = referenceOf(*resource);
        // A draft that is no longer valid is reported as left out, with its status, rather than
        // dropped silently.
        if (const std::string status = stringMember(*resource, "status");
            oneOf(status, { "cancelled", "entered-in-error", "completed", "stopped" })) {
            review.leftOut.push_back({ "医嘱", drug.label, "状态 " + status });
            continue;
        }
        // The comparison is exact: a selection must be written as type and id, such as
        // "MedicationRequest/123".
        const bool shown = !selecting || selections.contains(referenceOf(*resource));
        (shown ? review.orders : review.alongside).push_back(std::move(drug));
    }

    // Data the call does not hold is fetched, or the call refused: never reviewed as if the patient took
    // nothing and had no allergy.
    const json data = dataOfCall(call, patientId, fetch);
    for (const auto& [key, value] : data.items()) {
        if (value.is_null()) {
            continue;
        }
        for (const json* resource : resourcesOf(value)) {
            // seen already holds the drafts, so a draft that also comes back with the patient's
            // data is passed over here.
            if (!seen.insert(identityOf(*resource)).second) {
                continue;
            }
            const std::string type = stringMember(*resource, "resourceType");
            // A Bundle may also hold resources of other types, which are neither checked nor used.
            if (type == "MedicationRequest" || type == "MedicationStatement" || type == "AllergyIntolerance") {
                checkPatient(*resource, patientId);
            }
            if ((type == "MedicationRequest" || type == "MedicationStatement") && isTaken(*resource)
                && !draftReferences.contains(referenceOf(*resource))) {
                review.alongside.push_back(matchMedication(*resource, codeSystem, reference));
            } else if (type == "AllergyIntolerance") {
                // The allergy is read even when it turns out unused, because the notice needs its
                // label.
                CdsAllergy allergy = readAllergy(*resource, codeSystem, reference);
                if (std::string unused = unusedAllergyReason(*resource); !unused.empty()) {
                    review.leftOut.push_back({ "过敏史", allergy.substance.label, std::move(unused) });
                } else {
                    review.allergies.push_back(std::move(allergy));
                }
            }
        }
    }
    return review;
}

// Builds the parallel lists of the group request, with the shown orders before the drugs
// alongside. Drugs and allergies without a code are skipped, as cardsOf reports them in notices.
screen::GroupRequest groupRequestOf(const CdsReview& review, std::int32_t docLevel)
{
    screen::GroupRequest request;
    request.docLevel = docLevel;
    const auto addDrugs = [&](const std::vector<CdsDrug>& drugs) {
        for (const auto& drug : drugs) {
            if (drug.drugCode) {
                // The route is not read from the call, so each drug is reviewed for all routes.
                request.input.prescription.push_back({ *drug.drugCode, engine::kAllRoutes });
                request.input.prescriptionNames.push_back(drug.name);
                // Every name is marked as given, so fillMissingNames leaves them alone and the
                // findings carry the names that cardsOf looks up.
                request.prescriptionNameGiven.push_back(true);
            }
        }
    };
    addDrugs(review.orders);
    addDrugs(review.alongside);
    for (const auto& allergy : review.allergies) {
        if (allergy.substance.drugCode) {
            // The four history lists must stay the same length: entry i of each belongs to the
            // same allergy.
            request.input.history.push_back({ *allergy.substance.drugCode, engine::ParIdToSymptoms(allergy.parId) });
            request.input.historyNames.push_back(allergy.substance.name);
            request.input.otherReactionTexts.push_back(allergy.otherText);
            request.historyNameGiven.push_back(true);
        }
    }
    return request;
}

} // namespace pylo::serve
