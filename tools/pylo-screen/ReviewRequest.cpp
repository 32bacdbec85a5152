/*
 * Turns the JSON or the plain arguments of a review into a checked request, or into one message
 * that says what is wrong. parseReview drives the JSON forms: parseReviewText tests size, NUL
 * bytes and syntax, then readRequest or readSingleRequest takes the fields one by one. The small
 * readers throw BadInput at the first fault, and parseReview catches it and sets `problem`. The
 * `where` text handed down names the place, such as "prescription[2]". The number of items is not
 * tested while parsing; exceedsReviewLimits() is a separate call.
 */
#include "ReviewRequest.h"

#include "data/PrintableText.h"
#include "engine/DoseUnits.h"
#include "engine/ParId.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <stdexcept>

namespace pylo::screen {

namespace {

using nlohmann::json;

// A message for the user: the field and what is wrong with it.
class BadInput : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// nlohmann calls each kind of number "number", which would give "must be an integer, not a number"
// for 1.5; hence the case for fractions. Null comes out as "a null".
std::string typeName(const json& value)
{
    if (value.is_number_float()) {
        return "a fractional number";
    }
    const std::string name = value.type_name();
    return (name == "array" || name == "object" ? "an " : "a ") + name;
}

// A value of the input quoted in a message: escaped, and cut when long.
std::string quotedInput(std::string_view text)
{
    // Counted in bytes. A text of 41 bytes shows its first 40, then the closing quote and three
    // dots.
    constexpr std::size_t kShown = 40;
    return "\"" + data::printableText(text.substr(0, kShown)) + (text.size() > kShown ? "\"..." : "\"");
}

// Refuses keys it does not know, so a misspelt "docLvel" is reported and does not silently leave
// the default in force.
void checkKeys(const json& object, const std::string& where, const std::set<std::string>& allowed)
{
    for (const auto& [key, value] : object.items()) {
        if (!allowed.contains(key)) {
            throw BadInput(where + ": unknown key " + quotedInput(key));
        }
    }
}

// With `fallback` nullopt the key is required; otherwise its absence gives the fallback. A key
// that is present must hold an integer, so null is an error and not the default.
std::int32_t readInt32(const json& object, const std::string& key, const std::string& where,
                       std::optional<std::int32_t> fallback)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        if (!fallback) {
            throw BadInput(where + ": \"" + key + "\" is missing");
        }
        return *fallback;
    }
    // 5.0 is refused too, since nlohmann keeps it as a floating-point number.
    if (!found->is_number_integer()) {
        throw BadInput(where + "." + key + " must be an integer, not " + typeName(*found));
    }
    // The unsigned branch compares before any conversion to a signed type: 18446744073709551615
    // read as std::int64_t would be -1 and would pass the range test.
    const bool fits = found->is_number_unsigned()
        ? found->get<std::uint64_t>() <= std::uint64_t { 2147483647u }
        : found->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min()
            && found->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!fits) {
        throw BadInput(where + "." + key + " is out of range: " + found->dump());
    }
    const auto value = found->get<std::int64_t>();
    return static_cast<std::int32_t>(value);
}

// Returns whether the key was present.
bool readString(const json& object, const std::string& key, const std::string& where, std::string& target)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        // The target keeps what the caller put there, which is how the default "111111" for sParID
        // works.
        return false;
    }
    if (!found->is_string()) {
        throw BadInput(where + "." + key + " must be a string, not " + typeName(*found));
    }
    target = found->get<std::string>();
    return true;
}

// Returns a reference into `review`, which must outlive it. `required` refuses a missing array,
// not an empty one.
const json& readArray(const json& review, const std::string& key, bool required)
{
    // Static, so that the reference returned for an absent array stays valid after the call.
    static const json empty = json::array();
    const auto found = review.find(key);
    if (found == review.end()) {
        if (required) {
            throw BadInput("the review has no \"" + key + "\" array");
        }
        return empty;
    }
    if (!found->is_array()) {
        throw BadInput("\"" + key + "\" must be an array, not " + typeName(*found));
    }
    return *found;
}

// Runs before checkKeys and the field readers, so that an item such as 7 is reported as not being
// an object, and not for its keys.
const json& itemObject(const json& item, const std::string& where)
{
    if (!item.is_object()) {
        throw BadInput(where + " must be an object, not " + typeName(item));
    }
    return item;
}

// A number given as an integer or a fraction.
std::optional<double> readNumber(const json& object, const std::string& key, const std::string& where)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (!found->is_number()) {
        throw BadInput(where + "." + key + " must be a number, not " + typeName(*found));
    }
    return found->get<double>();
}

// Keeps three states apart: true, false and not given (nullopt). Numbers such as 0 or 1 are
// refused.
std::optional<bool> readFlag(const json& object, const std::string& key, const std::string& where)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (!found->is_boolean()) {
        throw BadInput(where + "." + key + " must be true or false, not " + typeName(*found));
    }
    return found->get<bool>();
}

std::string numberText(double value)
{
    return engine::formatAmount(value);
}

// An absent value passes. The negated comparison would refuse a NaN as well, which `*value <=
// limit` would let through.
void requireAbove(const std::optional<double>& value, double limit, const std::string& what)
{
    if (value && !(*value > limit)) {
        throw BadInput(what + " must be above " + numberText(limit) + ", not " + numberText(*value));
    }
}

void requireWithin(const std::optional<double>& value, double low, double high, const std::string& what,
                   const char* unit)
{
    if (value && !(*value >= low && *value <= high)) {
        throw BadInput(what + " must be " + numberText(low) + " ... " + numberText(high) + " " + unit + ", not "
                       + numberText(*value));
    }
}

// The patient of the dose check; an infant's age may be given in months or days.
engine::Patient readPatient(const json& review)
{
    const std::string where = "patient";
    // The caller has checked that the key is there, since at() throws without it. A "patient" of
    // null is an error, not an absent patient.
    const json& object = itemObject(review.at("patient"), where);
    checkKeys(object, where,
              { "ageYears", "ageMonths", "ageDays", "weightKg", "sex", "pregnant", "lactating", "serumCreatinineUmolL",
                "crClMlMin" });
    engine::Patient patient;
    // Each key with its units per year, used for both the limit and the conversion: ageMonths 18
    // gives 1.5 years, and its limit is 130 * 12 = 1560.
    const std::pair<const char*, double> ages[] = { { "ageYears", 1.0 }, { "ageMonths", 12.0 }, { "ageDays", 365.25 } };
    std::string ageKey;
    for (const auto& [key, perYear] : ages) {
        const auto age = readNumber(object, key, where);
        if (!age) {
            continue;
        }
        // ageKey holds the age key met first, so a second one is refused even when both give the
        // same age.
        if (!ageKey.empty()) {
            throw BadInput(where + ": give the age once, not both \"" + ageKey + "\" and \"" + key + "\"");
        }
        ageKey = key;
        requireWithin(age, 0.0, 130.0 * perYear, where + "." + key,
                      perYear == 1.0        ? "years"
                          : perYear == 12.0 ? "months"
                                            : "days");
        patient.ageYears = *age / perYear;
    }
    patient.weightKg = readNumber(object, "weightKg", where);
    requireWithin(patient.weightKg, 0.3, 400.0, where + ".weightKg", "kg");
    std::string sex;
    if (readString(object, "sex", where, sex)) {
        if (sex != "M" && sex != "F") {
            throw BadInput(where + ".sex must be \"M\" or \"F\", not " + quotedInput(sex));
        }
        patient.sex = sex == "M" ? engine::Sex::Male : engine::Sex::Female;
    }
    patient.pregnant = readFlag(object, "pregnant", where);
    patient.lactating = readFlag(object, "lactating", where);
    // Must run after the sex is read, as it compares with it. A flag clashes only when it is true
    // and the sex is "M"; without a sex it is accepted.
    for (const auto& [flag, key] :
         { std::pair { &patient.pregnant, "pregnant" }, std::pair { &patient.lactating, "lactating" } }) {
        if (flag->value_or(false) && patient.sex == engine::Sex::Male) {
            throw BadInput(where + "." + key + " is true for a patient of sex \"M\"");
        }
    }
    patient.serumCreatinineUmolL = readNumber(object, "serumCreatinineUmolL", where);
    requireAbove(patient.serumCreatinineUmolL, 0.0, where + ".serumCreatinineUmolL");
    patient.crClMlMin = readNumber(object, "crClMlMin", where);
    requireAbove(patient.crClMlMin, 0.0, where + ".crClMlMin");
    return patient;
}

// How an item is given; nullopt when it gives none of the dose keys.
std::optional<engine::DoseOrder> readDoseOrder(const json& item, const std::string& where)
{
    engine::DoseOrder order;
    order.dose = readNumber(item, "dose", where);
    std::string unit;
    const bool unitGiven = readString(item, "doseUnit", where, unit);
    order.frequency = readNumber(item, "frequency", where);
    // Held apart from order.periodDays, because the default put there later would hide whether the
    // key was given.
    const auto period = readNumber(item, "periodDays", where);
    if (!order.dose && !unitGiven && !order.frequency && !period) {
        return std::nullopt;
    }
    // Dose and unit come together or not at all; frequency and periodDays may stand without them.
    if (order.dose && !unitGiven) {
        throw BadInput(where + ".doseUnit is missing: a dose needs its unit (mg, g, µg, IU)");
    }
    if (unitGiven && !order.dose) {
        throw BadInput(where + ".dose is missing: a doseUnit is given without a dose");
    }
    requireAbove(order.dose, 0.0, where + ".dose");
    if (unitGiven) {
        order.unit = engine::parseDoseUnit(unit);
        if (!order.unit || order.unit->perKg) {
            throw BadInput(where + ".doseUnit must be mg, g, µg (ug, mcg) or IU (U), not " + quotedInput(unit));
        }
    }
    requireAbove(order.frequency, 0.0, where + ".frequency");
    requireAbove(period, 0.0, where + ".periodDays");
    // An order with frequency 2 and no periodDays is stored with a period of 1 day.
    order.periodDays = period.value_or(1.0);
    return order;
}

// "101000" passes; "10100" is too short and "10100x" has another character. readRequest tests this
// before ParIdToSymptoms sees the text.
bool isSymptomSetText(const std::string& text)
{
    return text.size() == 6 && text.find_first_not_of("01") == std::string::npos;
}

// Who and what a review is for; the review itself does not use it.
void readContext(const json& review, ReviewContext& context)
{
    readString(review, "patientId", "the review", context.patientId);
    readString(review, "prescriptionId", "the review", context.prescriptionId);
    readString(review, "prescriber", "the review", context.prescriber);
    readString(review, "department", "the review", context.department);
}

// Fills lists that run in parallel: entry i of prescription, prescriptionNames, doses and
// prescriptionNameGiven belongs to the same item, and the history lists work likewise. Each loop
// must therefore push to all of its lists, once per item.
GroupRequest readRequest(const json& review)
{
    if (!review.is_object()) {
        throw BadInput("the review must be a JSON object, not " + typeName(review));
    }
    checkKeys(review, "the review",
              { "prescription", "history", "docLevel", "patientId", "prescriptionId", "prescriber", "department",
                "patient" });
    GroupRequest request;
    readContext(review, request.context);
    if (review.contains("patient")) {
        request.input.patient = readPatient(review);
    }

    const json& prescription = readArray(review, "prescription", true);
    for (std::size_t i = 0; i < prescription.size(); ++i) {
        const std::string where = "prescription[" + std::to_string(i) + "]";
        const json& item = itemObject(prescription[i], where);
        checkKeys(item, where, { "drugcode1", "drugname", "iroute", "dose", "doseUnit", "frequency", "periodDays" });
        engine::PrescriptionItem record;
        record.drugCode = readInt32(item, "drugcode1", where, std::nullopt);
        // Without iroute the item gets the full route set. The values are bits: 5 means oral and
        // systemic (1 + 4).
        record.route = readInt32(item, "iroute", where, engine::kAllRoutes);
        // Route bits outside oral, topical and systemic would match no row.
        if (record.route < 1 || record.route > engine::kAllRoutes) {
            throw BadInput(where + ".iroute must be a route set 1 ... 7 (1 oral, 2 topical, 4 systemic), not "
                           + std::to_string(record.route));
        }
        std::string name;
        // Remembers whether a name was given, so an empty name in the input can be told from a
        // missing one.
        request.prescriptionNameGiven.push_back(readString(item, "drugname", where, name));
        request.input.prescription.push_back(record);
        request.input.prescriptionNames.push_back(std::move(name));
        request.input.doses.push_back(readDoseOrder(item, where));
    }
    // A review without any dose keeps the dose list empty, as one built in code would.
    if (std::ranges::none_of(request.input.doses, [](const auto& order) { return order.has_value(); })) {
        request.input.doses.clear();
    }

    const json& history = readArray(review, "history", false);
    for (std::size_t i = 0; i < history.size(); ++i) {
        const std::string where = "history[" + std::to_string(i) + "]";
        const json& item = itemObject(history[i], where);
        checkKeys(item, where, { "drugcode1", "drugname", "sParID", "sotherpar" });
        engine::HistoryItem record;
        record.drugCode = readInt32(item, "drugcode1", where, std::nullopt);
        std::string parId = "111111";
        readString(item, "sParID", where, parId);
        if (!isSymptomSetText(parId)) {
            throw BadInput(where + ".sParID must be six characters of 0 and 1, not " + quotedInput(parId));
        }
        record.symptoms = engine::ParIdToSymptoms(parId);
        std::string name;
        std::string otherText;
        request.historyNameGiven.push_back(readString(item, "drugname", where, name));
        readString(item, "sotherpar", where, otherText);
        request.input.history.push_back(record);
        request.input.historyNames.push_back(std::move(name));
        request.input.otherReactionTexts.push_back(std::move(otherText));
    }

    request.docLevel = readInt32(review, "docLevel", "the review", kDefaultDocLevel);
    if (!isValidDocLevel(request.docLevel)) {
        throw BadInput("docLevel must be 1 ... 5 (5 the strictest), not " + std::to_string(request.docLevel));
    }
    return request;
}

// Takes no patient, route or dose keys: checkKeys refuses them as unknown. drugName stays nullopt
// when the key is missing, so an empty name remains distinct.
SingleRequest readSingleRequest(const json& review)
{
    if (!review.is_object()) {
        throw BadInput("the review must be a JSON object, not " + typeName(review));
    }
    checkKeys(review, "the review",
              { "drugcode1", "drugname", "docLevel", "patientId", "prescriptionId", "prescriber", "department" });
    SingleRequest request;
    readContext(review, request.context);
    request.drugCode = readInt32(review, "drugcode1", "the review", std::nullopt);
    std::string name;
    if (readString(review, "drugname", "the review", name)) {
        request.drugName = std::move(name);
    }
    request.docLevel = readInt32(review, "docLevel", "the review", kDefaultDocLevel);
    if (!isValidDocLevel(request.docLevel)) {
        throw BadInput("docLevel must be 1 ... 5 (5 the strictest), not " + std::to_string(request.docLevel));
    }
    return request;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ",
// and quotes what it last read as it was, invalid bytes included.
std::string withoutExceptionTag(const std::string& message)
{
    // For "[json.exception.parse_error.101] parse error" the cut falls after "] " and leaves
    // "parse error". A message without the tag is kept whole.
    const auto end = message.find("] ");
    return data::printableText(
        message.starts_with("[json.exception.") && end != std::string::npos ? message.substr(end + 2) : message);
}

// The checks every review text passes before its fields are read.
std::optional<json> parseReviewText(const std::string& text, std::string& problem)
{
    // Comes first so that an oversized text is neither scanned nor parsed. A text of exactly the
    // limit passes, as it does in the batch's readLine.
    if (text.size() > kMaxReviewInputBytes) {
        problem = tooLargeMessage("the review");
        return std::nullopt;
    }
    // The parser would take a NUL byte for the end and ignore what follows.
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        problem = "the input is not valid JSON: a NUL byte at offset " + std::to_string(nul);
        return std::nullopt;
    }
    try {
        return json::parse(text);
    } catch (const json::parse_error& e) {
        problem = "the input is not valid JSON: " + withoutExceptionTag(e.what());
    } catch (const json::exception& e) {
        // A number too large for a double (1e400), say.
        problem = "the input cannot be read: " + withoutExceptionTag(e.what());
    }
    return std::nullopt;
}

// Checks the text, then reads the review's fields with `read`; on bad input
// sets `problem` and gives nullopt.
template<typename Read>
auto parseReview(const std::string& text, std::string& problem, Read read) -> std::optional<decltype(read(json()))>
{
    const auto review = parseReviewText(text, problem);
    if (!review) {
        return std::nullopt;
    }
    // BadInput carries a message ready for the user; nlohmann's own exceptions still need their
    // tag removed. Other exceptions go on to the caller.
    try {
        return read(*review);
    } catch (const BadInput& e) {
        problem = e.what();
    } catch (const json::exception& e) {
        problem = "the review cannot be read: " + withoutExceptionTag(e.what());
    }
    return std::nullopt;
}

} // namespace

// Compares the numbers of prescription and history items with the engine's limits. It is kept
// apart from parsing, so the caller must ask; screenLine does so before it has names filled in.
bool exceedsReviewLimits(const GroupRequest& request)
{
    return engine::exceedsReviewLimits(request.input.prescription.size(), request.input.history.size());
}

// Takes 64 bits so that the test can come before any narrowing: 4294967297 is refused here, while
// cut to 32 bits it would read as 1.
bool isValidDocLevel(std::int64_t level)
{
    return level >= 1 && level <= 5;
}

std::string tooLargeMessage(const std::string& what)
{
    return what + " is larger than " + std::to_string(kMaxReviewInputBytes / (1024 * 1024)) + " MiB ("
        + std::to_string(kMaxReviewInputBytes) + " bytes)";
}

std::optional<GroupRequest> parseGroupRequest(const std::string& text, std::string& problem)
{
    return parseReview(text, problem, readRequest);
}

// Tests code, name and docLevel in that order and reports the first fault. A missing name is kept
// as nullopt.
std::optional<SingleRequest> parseSingleRequest(const std::string& code, const std::optional<std::string>& name,
                                                std::int64_t docLevel, std::string& problem)
{
    SingleRequest request;
    const char* end = code.data() + code.size();
    const auto [stop, error] = std::from_chars(code.data(), end, request.drugCode);
    // from_chars stops at the first character that does not fit, so "12a" is refused because
    // `stop` is not the end; " 12" and "+12" fail at once, and 3000000000 is out of range.
    if (code.empty() || error != std::errc() || stop != end) {
        problem = "code must be a whole number from " + std::to_string(std::numeric_limits<std::int32_t>::min())
            + " to " + std::to_string(std::numeric_limits<std::int32_t>::max()) + ", not " + quotedInput(code);
        return std::nullopt;
    }
    if (name && name->size() > kMaxReviewInputBytes) {
        problem = tooLargeMessage("name");
        return std::nullopt;
    }
    if (!isValidDocLevel(docLevel)) {
        problem = "docLevel must be 1 ... 5 (5 the strictest), not " + std::to_string(docLevel);
        return std::nullopt;
    }
    request.drugName = name;
    request.docLevel = static_cast<std::int32_t>(docLevel);
    return request;
}

// Here docLevel may be left out and becomes kDefaultDocLevel, while parseSingleRequest has to be
// given one.
std::optional<SingleRequest> parseSingleRequestJson(const std::string& text, std::string& problem)
{
    return parseReview(text, problem, readSingleRequest);
}

} // namespace pylo::screen
