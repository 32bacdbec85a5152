/*
 * Turns stored fields and loose texts into 32-bit integers, and fields into text. The throwing
 * readers wrap the bool-returning ones, so both forms accept the same input, and a failure becomes
 * a DataError that opens with the caller's description and quotes the value. Text goes through one
 * parser, whether it comes from a field or straight from a caller. NULL reads as 0 in the general
 * field reader, while the key reader refuses it along with reals and texts.
 */
#include "data/FieldValue.h"

#include "data/DataError.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace pylo::data {

namespace {

std::string_view trimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string formatReal(double value)
{
    // to_string writes six decimals, so 2.500000 is cut to 2.5, and 3.000000 loses its point as
    // well.
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

[[noreturn]] void notAnInteger(std::string_view what, std::string_view text)
{
    throw DataError(std::string(what) + ": '" + std::string(text) + "' is not a valid integer value");
}

} // namespace

bool tryParseInteger(std::string_view text, std::int32_t& result)
{
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, result);
    // Stopping before the end means trailing characters, and a number beyond 32 bits sets ec. For
    // "12a" the 12 is already in result when this returns false, so callers must go by the return
    // value.
    return ec == std::errc() && ptr == end;
}

std::string fieldAsText(const FieldValue& value)
{
    switch (value.kind) {
    case FieldValue::Kind::Null:
        return {};
    case FieldValue::Kind::Integer:
        return std::to_string(value.integer);
    case FieldValue::Kind::Real:
        return formatReal(value.real);
    case FieldValue::Kind::Text:
        return value.text;
    }
    return {};
}

std::int32_t textAsInteger(std::string_view text, std::string_view what)
{
    std::int32_t result = 0;
    if (!tryParseInteger(text, result)) {
        notAnInteger(what, text);
    }
    return result;
}

bool storedIntegerKey(const FieldValue& value, std::int32_t& key)
{
    if (value.kind != FieldValue::Kind::Integer || value.integer < std::numeric_limits<std::int32_t>::min()
        || value.integer > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    key = static_cast<std::int32_t>(value.integer);
    return true;
}

bool tryFieldAsInteger(const FieldValue& value, std::int32_t& result)
{
    switch (value.kind) {
    case FieldValue::Kind::Null:
        result = 0;
        return true;
    case FieldValue::Kind::Integer:
        if (value.integer < std::numeric_limits<std::int32_t>::min()
            || value.integer > std::numeric_limits<std::int32_t>::max()) {
            return false;
        }
        result = static_cast<std::int32_t>(value.integer);
        return true;
    case FieldValue::Kind::Real:
        // NaN differs from itself and fails the first test, infinity fails the second. Both tests
        // must precede the cast, which is undefined for a double outside the integer's range.
        if (value.real != std::trunc(value.real) || std::fabs(value.real) > 2147483647.0) {
            return false;
        }
        result = static_cast<std::int32_t>(value.real);
        return true;
    case FieldValue::Kind::Text:
        return tryParseInteger(value.text, result);
    }
    return false;
}

std::int32_t fieldAsInteger(const FieldValue& value, std::string_view what)
{
    std::int32_t result = 0;
    if (!tryFieldAsInteger(value, result)) {
        notAnInteger(what, fieldAsText(value));
    }
    return result;
}

} // namespace pylo::data
